#include "view/render.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>

#include "follow/crash.h"
#include "follow/filters.h"
#include "follow/lifecycle.h"
#include "input/log_format.h"
#include "model/cli_args.h"
#include "model/state.h"
#include "utils/text.h"
#include "view/banners.h"
#include "view/crash_style.h"
#include "view/highlight.h"
#include "view/json_output.h"
#include "view/user_highlight.h"
#include "view/wrap.h"

namespace droidtail {

namespace {

constexpr std::string_view RESET = "\x1b[0m";

// Lines of the tag-property noise: containing this text anywhere drops them.
constexpr std::string_view NATIVE_TAGS_LINE = "nativeGetEnabledTags";

/// Whether the line holds NATIVE_TAGS_LINE. Searched by its capital G, which
/// few lines hold, where a plain search stops at every 'n' of every line.
bool holds_native_tags(std::string_view line) {
    constexpr std::size_t G_AT = NATIVE_TAGS_LINE.find('G');
    for (std::size_t pos = line.find('G', G_AT); pos != std::string_view::npos; pos = line.find('G', pos + 1)) {
        if (line.compare(pos - G_AT, NATIVE_TAGS_LINE.size(), NATIVE_TAGS_LINE) == 0) return true;
    }
    return false;
}

/// `total` grown by a column of `width` and the space after it, held at INT_MAX:
/// the command line takes any width, and the sum must not overflow.
int plus_column(int total, int width) {
    const long long sum = static_cast<long long>(total) + std::max(width, 0) + 1;
    return static_cast<int>(std::min<long long>(sum, std::numeric_limits<int>::max()));
}

/// A column's text as it may be shown. A column is styled and may be cut, so
/// it carries no escape sequence of its own (a cut could break one open), and a
/// process name from the device's table may hold any control character.
std::string_view column_text(std::string_view text, std::string& visible) {
    if (!has_unsafe_controls(text, false)) return text;
    visible.clear();
    append_visible_controls(visible, text, false);
    return visible;
}

/// `text` with its control characters made visible (SGR sequences kept), in `scratch` when it has any.
std::string_view visible_text(std::string_view text, std::string& scratch) {
    if (!has_unsafe_controls(text)) return text;
    scratch.clear();
    append_visible_controls(scratch, text);
    return scratch;
}

/// The process name the PID map knows for `pid` (a PID followed from the command
/// line has none until a start names it).
std::optional<std::string_view> known_name(const State& state, std::string_view pid) {
    const auto known = state.pids_map.find(pid);
    if (known == state.pids_map.end() || known->second.empty()) return std::nullopt;
    return known->second;
}

/// Whether a threadtime record may hold a process start: the start shapes need
/// "Start proc " in the message, or a dalvik ">>>>> " line.
bool may_hold_start(const LogRecord& record) {
    return record.message.find("Start proc ") != std::string_view::npos ||
           (record.tag == "dalvikvm" && record.message.starts_with(">>>>> "));
}

/// The bytes put_columns writes.
std::size_t columns_size(std::span<const Renderer::Column> columns, bool show_colors) {
    std::size_t size = 0;
    for (const Renderer::Column& column : columns) size += (show_colors ? column.styled : column.plain).size();
    return size;
}

/// Writes each column at `at`, as a writer that shows colours or not takes it; returns the end.
char* put_columns(char* at, std::span<const Renderer::Column> columns, bool show_colors) {
    for (const Renderer::Column& column : columns) {
        const std::string_view text = show_colors ? column.styled : column.plain;
        std::memcpy(at, text.data(), text.size());
        at += text.size();
    }
    return at;
}

/// Appends the columns: sized once, then copied in.
void append_columns(std::string& out, std::span<const Renderer::Column> columns, bool show_colors) {
    const std::size_t start = out.size();
    out.resize(start + columns_size(columns, show_colors));
    put_columns(out.data() + start, columns, show_colors);
}

/// Whether a writer shows colours, so the console's emphasis is worth building.
bool wants_coloured_message(const Writers& writers) {
    for (const auto& writer : writers) {
        if (writer->show_colors) return true;
    }
    return false;
}

/// The SGR sequence that opens `style`, as append_rendered writes it (empty
/// when the style sets nothing).
std::string opener_of(const Style& style) {
    std::string rendered;
    append_rendered(rendered, "", style);
    if (rendered.size() >= RESET.size()) rendered.resize(rendered.size() - RESET.size());
    return rendered;
}

}  // namespace

void Renderer::MadeColumn::make(std::string_view text, std::string_view opener) {
    plain.assign(text);
    plain += ' ';
    styled.clear();
    if (!opener.empty()) {
        styled += opener;
        styled += text;
        styled += RESET;
        styled += ' ';
    } else {
        styled = plain;
    }
}

Renderer::Renderer() {
    for (const Color color :
         {Color::Black, Color::Red, Color::Green, Color::Yellow, Color::Blue, Color::Magenta, Color::Cyan, Color::White,
          Color::BrightBlack, Color::BrightRed, Color::BrightGreen, Color::BrightYellow, Color::BrightBlue,
          Color::BrightMagenta, Color::BrightCyan, Color::BrightWhite}) {
        Style style;
        style.foreground = color;
        token_openers_[static_cast<std::size_t>(color)] = opener_of(style);
    }
    for (int value = static_cast<int>(LogLevel::Verbose); value <= static_cast<int>(LogLevel::Fatal); ++value) {
        Style style;
        style.foreground = Color::Black;
        style.background = log_level_badge_color(static_cast<LogLevel>(value));
        badge_openers_[static_cast<std::size_t>(value)] = opener_of(style);
    }
}

void Renderer::write_log_line(std::string_view line, State& state, const CliArgs& args, Writers& writers) {
    write_log_line(line, scan_line(line), state, args, writers);
}

void Renderer::write_log_line(std::string_view line, const LineFacts& facts, State& state, const CliArgs& args,
                              Writers& writers) {
    // Every stage reads the real text; control characters are made visible only
    // where text is written out, so no escape sequence but colour, and no other
    // control character, reaches a terminal from the log.
    if (facts.may_hold_native_tags && holds_native_tags(line)) return;
    const auto record = parse_log_line(line);
    if (!record) return;
    read_a_record_ = true;
    if (state.message_filter && !state.message_filter->search(record->message)) return;
    if (state.named_processes.empty() && state.catchall_packages.empty() && !state.pids_only) {
        write_record(line, *record, std::nullopt, facts, state, args, writers);
        return;
    }

    // A followed app's native crash is written by the crash dumper: its
    // tombstone is shown whole, under the app's PID.
    const auto is_followed = [&](std::string_view pid, std::string_view name) {
        return state.pids_map.contains(pid) || is_followed_process(name, state);
    };
    const TombstoneTracker::Step step = tombstones_.feed(line, *record, is_followed);
    if (!step.released.empty() || step.action == TombstoneTracker::Action::Show) {
        if (!step.crash_pid.empty() && !state.pids_map.contains(step.crash_pid)) {
            state.pids_map.emplace(std::string(step.crash_pid), std::string(step.crash_process));
        }
    }
    for (const HeldRecord& held : step.released) {
        const std::optional<std::string_view> owner =
            step.released_attributed ? std::optional<std::string_view>(step.crash_pid) : std::nullopt;
        write_record(held.line(), held.record(), owner, scan_line(held.line()), state, args, writers);
    }
    switch (step.action) {
        case TombstoneTracker::Action::Hold: return;
        case TombstoneTracker::Action::Show:
            write_record(line, *record, step.crash_pid, facts, state, args, writers);
            return;
        case TombstoneTracker::Action::Pass:
            write_record(line, *record, std::nullopt, facts, state, args, writers);
            return;
    }
}

const ContinuationPrefixes& Renderer::make_message_prefixes(LogLevel level, bool show_colors, int header_width) {
    if (header_width != message_prefixes_width_) {
        for (auto& prefixes : message_prefixes_) prefixes.reset();
        message_prefixes_width_ = header_width;
    }
    auto& prefixes = message_prefixes_[(static_cast<std::size_t>(level) & 7) * 2 + (show_colors ? 1 : 0)];
    if (!prefixes) {
        prefixes =
            make_continuation_prefixes(header_width, show_colors, " ", Color::Black, log_level_badge_color(level));
    }
    return *prefixes;
}

std::string_view Renderer::reopening_codes_of(MessageRole role) {
    std::string& codes = reopening_codes_[static_cast<std::size_t>(role) % reopening_codes_.size()];
    if (codes.empty()) codes = reopening_codes(emphasis_opener(role));
    return codes;
}

void Renderer::finish(State& state, const CliArgs& args, Writers& writers) {
    for (const HeldRecord& held : tombstones_.finish()) {
        write_record(held.line(), held.record(), std::nullopt, scan_line(held.line()), state, args, writers);
    }
}

void Renderer::write_record(std::string_view line, const LogRecord& record,
                            std::optional<std::string_view> forced_owner, const LineFacts& facts, State& state,
                            const CliArgs& args, Writers& writers) {
    const LogLevel level = record.level;
    const std::string_view tag = record.tag;
    std::optional<std::string_view> owner = forced_owner ? forced_owner : std::optional<std::string_view>(record.pid);
    std::string_view message = record.message;

    int full_header_width = plus_column(4, args.tag_width);
    if (args.show_time) full_header_width = plus_column(full_header_width, TIME_COLUMN_WIDTH);
    if (args.show_pid) full_header_width = plus_column(full_header_width, args.pid_width);
    if (args.show_package) full_header_width = plus_column(full_header_width, args.package_width);

    out_.begin(writers);
    json_.clear();
    // A start needs "Start proc " or a dalvik line: the scan settles most lines.
    // The start patterns read a whole brief line: other formats are rewritten
    // into one, only when the line may hold a start at all.
    if (facts.may_start || tag == "dalvikvm") {
        const bool rewrite =
            record.format == LogFormat::Time || (record.format == LogFormat::Threadtime && may_hold_start(record));
        if (const auto started = follow_process_start(rewrite ? brief_form(line, record, brief_) : line, state)) {
            if (args.json) {
                append_json_banner(json_, BannerEvent::Start, started->started_pid, started->started_package,
                                   started->started_target);
            } else {
                write_start_banner(out_, *started, args, full_header_width);
            }
            out_.write_token(json_);
            out_.flush_writers();
            state.last_tag.reset();
            return;
        }
    }
    if (const auto dead = follow_process_death(message, state)) {
        if (args.json) {
            append_json_banner(json_, BannerEvent::Death, *dead->dead_pid, *dead->dead_process_name);
        } else {
            write_death_banner(out_, *dead, args, full_header_width);
        }
        out_.write_token(json_);
        out_.flush_writers();
        state.last_tag.reset();
        return;
    }

    const CrashHeader crash = find_crash_header(tag, message);
    bool shown_anyway = false;
    if (crash.line == CrashLine::Anr || !anr_pid_.empty()) {
        if (crash.line == CrashLine::Anr) {
            anr_pid_.clear();
            if (is_followed_process(crash.process, state)) {
                anr_pid_.assign(record.pid);
                anr_tag_.assign(tag);
            }
        } else if (record.pid != anr_pid_ || tag != anr_tag_) {
            anr_pid_.clear();
        }
        shown_anyway = !anr_pid_.empty();
    }
    if (crash.line == CrashLine::JavaCrashProcess && crash.pid == record.pid && !state.pids_map.contains(crash.pid) &&
        is_followed_process(crash.process, state)) {
        state.pids_map.emplace(std::string(crash.pid), std::string(crash.process));
        // The crash's first line came just before from the same PID, and was dropped then.
        if (java_crash_opener_ && java_crash_opener_->record().pid == record.pid) {
            const HeldRecord opener = std::move(*java_crash_opener_);
            java_crash_opener_.reset();
            write_record(opener.line(), opener.record(), std::nullopt, scan_line(opener.line()), state, args, writers);
            out_.begin(writers);
        }
    }
    if (is_line_dropped(*owner, level, tag, state, args, shown_anyway)) {
        if (crash.line == CrashLine::JavaCrash) java_crash_opener_.emplace(line, record);
        return;
    }
    if (!forced_owner) reattribute_backtrace(tag, message, owner, state);

    if (args.json) {
        append_json_record(json_, record, owner, owner ? known_name(state, *owner) : std::nullopt, message);
        out_.write_token(json_);
        out_.flush_writers();
        return;
    }

    if (opens_crash(crash.line)) {
        out_.write_styled_or_raw(crash_marker(crash.line, full_header_width, true),
                                 crash_marker(crash.line, full_header_width, false));
        // The marker parts the report from the lines above: its first line names its tag, as after a banner.
        state.last_tag.reset();
    }
    // The columns, fitted once; each is written with its opener where colours show.
    // The renderer's own array, filled anew: nothing below renders another record.
    std::array<Column, 5>& columns = line_columns_;
    std::size_t column_count = 0;
    int header_width = 4;
    if (args.show_time) {
        time_text_.clear();
        append_time_column(time_text_, record);
        time_column_.make(time_text_, token_openers_[static_cast<std::size_t>(Color::BrightBlack)]);
        columns[column_count++] = time_column_.view();
        header_width = plus_column(header_width, TIME_COLUMN_WIDTH);
    }
    if ((args.show_pid || args.show_package) && owner) {
        const std::optional<std::string_view> known =
            args.show_package ? known_name(state, *owner) : std::optional<std::string_view>();
        // A process's columns are fitted and checked once, and a token keeps its
        // colour, so a process seen again only turns the palette. A name the map
        // does not know is made of the PID, so the PID settles it.
        const OwnerSettings settings{args.pid_width, args.package_width, args.show_pid, args.show_package};
        if (settings != owner_settings_ || owner_columns_.size() >= MAX_OWNER_COLUMNS) {
            owner_columns_.clear();  // a bound for a session that sees PIDs without end
            last_owner_ = nullptr;
            owner_settings_ = settings;
        }
        if (!last_owner_ || last_owner_->first != *owner) {
            const auto found = owner_columns_.find(*owner);
            last_owner_ =
                found == owner_columns_.end() ? &*owner_columns_.try_emplace(std::string(*owner)).first : &*found;
        }
        OwnerColumns& kept = last_owner_->second;
        if (kept.valid && kept.known == known.has_value() && (!known || kept.name == *known)) {
            if (args.show_pid) colors_.touch(kept.pid_color);
            if (args.show_package) colors_.touch(kept.package_color);
        } else {
            std::string_view name;
            if (args.show_package && !known) {
                unknown_.assign("UNKNOWN(");
                unknown_ += *owner;
                unknown_ += ')';
                name = unknown_;
            } else if (known) {
                name = *known;
            }
            kept.name.assign(name);
            kept.known = known.has_value();
            if (args.show_pid) {
                kept.pid_color = colors_.color_of(*owner);
                fitted_.clear();
                append_fitted(fitted_, *owner, args.pid_width);
                kept.pid_column.make(fitted_, token_openers_[static_cast<std::size_t>(kept.pid_color)]);
            }
            if (args.show_package) {
                kept.package_color = colors_.color_of(name);
                // A process name from the device's table may hold anything.
                fitted_.clear();
                append_fitted(fitted_, column_text(name, visible_), args.package_width);
                kept.package_column.make(fitted_, token_openers_[static_cast<std::size_t>(kept.package_color)]);
            }
            kept.valid = true;
        }
        if (args.show_pid) {
            columns[column_count++] = kept.pid_column.view();
            header_width = plus_column(header_width, args.pid_width);
        }
        if (args.show_package) {
            columns[column_count++] = kept.package_column.view();
            header_width = plus_column(header_width, args.package_width);
        }
    }
    if (args.tag_width > 0) {
        if (tag_columns_width_ != args.tag_width || tag_columns_right_ != args.show_package ||
            tag_columns_.size() >= MAX_TAG_COLUMNS) {
            // Made again for other settings, and started over past the bound: a tag keeps its colour either way.
            tag_columns_.clear();
            blank_tag_column_.make(std::string(static_cast<std::size_t>(args.tag_width), ' '), {});
            tag_columns_width_ = args.tag_width;
            tag_columns_right_ = args.show_package;
        }
        if (!state.last_tag || *state.last_tag != tag || args.always_show_tags) {
            // Assigned in place: the tag changes on most lines, its memory can stay.
            if (state.last_tag) {
                state.last_tag->assign(tag);
            } else {
                state.last_tag.emplace(tag);
            }
            // A tag is fitted once, and keeps its colour: later lines only turn the palette.
            auto known = tag_columns_.find(tag);
            if (known == tag_columns_.end()) {
                TagColumn made{{}, colors_.color_of(tag)};
                fitted_.clear();
                append_fitted(fitted_, column_text(tag, visible_), args.tag_width, args.show_package);
                made.column.make(fitted_, token_openers_[static_cast<std::size_t>(made.color)]);
                known = tag_columns_.emplace(std::string(tag), std::move(made)).first;
            } else {
                colors_.touch(known->second.color);
            }
            columns[column_count++] = known->second.column.view();
        } else {
            columns[column_count++] = blank_tag_column_.view();
        }
        header_width = plus_column(header_width, args.tag_width);
    }
    // A letter outside A to Z (a record built by hand) takes the last slot, made again for it.
    const auto letter_index = static_cast<unsigned>(static_cast<unsigned char>(record.letter) - 'A');
    MadeColumn& badge = badge_columns_[std::min<std::size_t>(letter_index, badge_columns_.size() - 1)];
    if (badge.plain.size() < 2 || badge.plain[1] != record.letter) {
        const char badge_text[] = {' ', record.letter, ' '};
        badge.make(std::string_view(badge_text, 3), badge_openers_[static_cast<std::size_t>(level) & 7]);
    }
    columns[column_count++] = badge.view();

    // StrictMode and GC highlights are part of the text every writer gets; the
    // crash emphasis and the user's highlights are for the colour console only.
    const bool highlighted = highlight_message(message, args.gc_color, highlighted_);
    if (highlighted) message = highlighted_;
    // A message of printable ASCII, as the scan found it, needs no second look;
    // the emphasis adds SGR sequences alone, so it needs none either. One of
    // printable ASCII but for its tabs (a stack frame's, nearly always) is as
    // safe, and is wrapped as printable text once its tabs are spaces.
    const bool printable = facts.plain && !highlighted;
    const bool tabbed = !printable && !highlighted && is_printable_with_tabs(message);
    const bool printable_text = printable || tabbed;
    std::string_view wrapped_text = message;
    if (tabbed) {
        expand_tabs(message, tabbed_);
        wrapped_text = tabbed_;
    }
    std::string_view coloured = message;
    bool emphasised = false;
    bool user_highlighted = false;
    MessageRole role = MessageRole::Plain;
    if (wants_coloured_message(writers)) {
        role = message_role(crash, message);
        emphasised = role != MessageRole::Plain;
        // The printable path writes the emphasis around its pieces itself: the
        // styled text is made only for the general path and the user's highlights.
        if (emphasised && (!printable_text || !state.highlight_patterns.empty()) &&
            style_message(message, role, true, styled_)) {
            coloured = styled_;
        }
        if (!state.highlight_patterns.empty() &&
            highlight_user_patterns(coloured, state.highlight_patterns, user_highlighted_)) {
            coloured = user_highlighted_;
            emphasised = user_highlighted = true;
        }
    }
    if (!printable_text) message = visible_text(message, visible_);
    if (!emphasised) {
        coloured = message;
    } else if (!printable_text) {
        coloured = visible_text(coloured, visible_coloured_);
    }
    // A colour the message opened and left open must not bleed into later lines.
    // The crash emphasis closes with a reset of everything; the user's highlights are checked.
    const bool open_style =
        (!printable_text && leaves_style_open(message)) || (user_highlighted && leaves_style_open(coloured));

    const std::span shown_columns(columns.data(), column_count);
    for (std::size_t i = 0; i < out_.size(); ++i) {
        const Writer& writer = out_.writer(i);
        std::string& buffer = out_.buffer(i);
        if (printable_text && !open_style && !(writer.show_colors && user_highlighted)) {
            // The common line: columns, pieces and line end sized once, then copied in.
            PrintablePieces::Emphasis emphasis;
            if (writer.show_colors && emphasised) emphasis = {emphasis_opener(role), reopening_codes_of(role)};
            const PrintablePieces pieces(wraps_messages(writer.width) ? wrapped_text : message, writer.width,
                                         header_width, message_prefixes(level, writer.show_colors, header_width),
                                         emphasis);
            const std::size_t start = buffer.size();
            buffer.resize(start + columns_size(shown_columns, writer.show_colors) + pieces.size() + 1);
            char* at = pieces.put(put_columns(buffer.data() + start, shown_columns, writer.show_colors));
            *at = '\n';
            continue;
        }
        append_columns(buffer, shown_columns, writer.show_colors);
        const std::string_view text = writer.show_colors ? coloured : message;
        if (!wraps_messages(writer.width)) {
            buffer += text;
        } else {
            append_wrapped_indent(buffer, text, writer.width, header_width, writer.show_colors, " ", Color::Black,
                                  log_level_badge_color(level));
        }
        if (open_style && !buffer.ends_with(RESET)) buffer += RESET;
        buffer += '\n';
    }
    out_.flush_writers();
}

}  // namespace droidtail
