#include "view/columns_view.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>

#include "input/log_format.h"
#include "utils/per_line.h"
#include "utils/text.h"
#include "view/banners.h"
#include "view/crash_style.h"
#include "view/highlight.h"
#include "view/line_links.h"
#include "view/user_highlight.h"
#include "view/wrap.h"

namespace droidtail {

namespace {

constexpr std::string_view RESET = "\x1b[0m";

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
    // A column is measured a cell a character: a tab there is a space.
    const bool tabs = text.find('\t') != std::string_view::npos;
    if (!tabs && !has_unsafe_controls(text, false)) return text;
    visible.clear();
    append_visible_controls(visible, text, false);
    std::replace(visible.begin(), visible.end(), '\t', ' ');
    return visible;
}

/// `text` with its control characters made visible (SGR sequences kept), in `scratch` when it has any.
std::string_view visible_text(std::string_view text, std::string& scratch) {
    if (!has_unsafe_controls(text)) return text;
    scratch.clear();
    append_visible_controls(scratch, text);
    return scratch;
}

/// The bytes put_columns writes.
std::size_t columns_size(std::span<const ColumnsView::Column> columns, bool show_colors) {
    std::size_t size = 0;
    for (const ColumnsView::Column& column : columns) size += (show_colors ? column.styled : column.plain).size();
    return size;
}

/// Writes each column at `at`, as a writer that shows colours or not takes it; returns the end.
char* put_columns(char* at, std::span<const ColumnsView::Column> columns, bool show_colors) {
    for (const ColumnsView::Column& column : columns) {
        const std::string_view text = show_colors ? column.styled : column.plain;
        std::memcpy(at, text.data(), text.size());
        at += text.size();
    }
    return at;
}

/// Appends the columns: sized once, then copied in.
void append_columns(std::string& out, std::span<const ColumnsView::Column> columns, bool show_colors) {
    const std::size_t start = out.size();
    out.resize(start + columns_size(columns, show_colors));
    put_columns(out.data() + start, columns, show_colors);
}

/// Whether a writer shows colours, so the console's emphasis is worth building.
bool wants_coloured_message(const LineOutput& out) {
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out.writer(i).show_colors) return true;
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

void ColumnsView::MadeColumn::make(std::string_view text, std::string_view opener) {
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

ColumnsView::ColumnsView(const ColumnSettings& settings, Writers& writers, std::vector<Regex> highlight_patterns,
                         WriterRange range, const SourceLinks* links)
    : settings_(settings),
      links_(links),
      writers_(writers),
      range_(range),
      highlight_patterns_(std::move(highlight_patterns)) {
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

const ContinuationPrefixes& ColumnsView::make_message_prefixes(LogLevel level, bool show_colors, int header_width) {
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

std::string_view ColumnsView::reopening_codes_of(MessageRole role) {
    std::string& codes = reopening_codes_[static_cast<std::size_t>(role) % reopening_codes_.size()];
    if (codes.empty()) codes = reopening_codes(emphasis_opener(role));
    return codes;
}

int ColumnsView::full_header_width() const {
    int width = plus_column(4, settings_.tag_width);
    if (settings_.show_device) width = plus_column(width, settings_.device_width);
    if (settings_.show_time) width = plus_column(width, TIME_COLUMN_WIDTH);
    if (settings_.show_pid) width = plus_column(width, settings_.pid_width);
    if (settings_.show_tid) width = plus_column(width, settings_.pid_width);
    if (settings_.show_package) width = plus_column(width, settings_.package_width);
    return width;
}

void ColumnsView::start(const ProcessStart& start) {
    out_.begin(writers_, range_);
    if (!start.device.empty() || !start.server.empty()) [[unlikely]] {
        // Several devices stream, or a named adb server's: the banner names the device and server with the process.
        ProcessStart named = start;
        if (!start.device.empty()) named.started_package += " on " + std::string(start.device);
        if (!start.server.empty()) named.started_package += " at " + std::string(start.server);
        write_start_banner(out_, named, settings_, full_header_width());
    } else {
        write_start_banner(out_, start, settings_, full_header_width());
    }
    out_.flush_writers();
    last_tag_.reset();
}

void ColumnsView::death(const ProcessDeath& death) {
    out_.begin(writers_, range_);
    if (!death.device.empty() || !death.server.empty()) [[unlikely]] {
        ProcessDeath named = death;
        named.dead_process_name = named.dead_process_name.value_or("");
        if (!death.device.empty()) *named.dead_process_name += " on " + std::string(death.device);
        if (!death.server.empty()) *named.dead_process_name += " at " + std::string(death.server);
        write_death_banner(out_, named, full_header_width());
    } else {
        write_death_banner(out_, death, full_header_width());
    }
    out_.flush_writers();
    last_tag_.reset();
}

void ColumnsView::record(const RecordEvent& event) {
    out_.begin(writers_, range_);
    if (settings_.show_device && event.origin.device != last_device_) [[unlikely]] {
        // Another device's record names its tag: the one above was of another log.
        last_device_.assign(event.origin.device);
        last_tag_.reset();
    }
    if (!event.opens_crash && event.decoded.empty() && is_ordinary_message(event)) [[likely]] {
        put_ordinary_line(event);
        out_.flush_writers();
        return;
    }
    if (event.opens_crash) {
        write_crash_marker(out_, event.crash.line, full_header_width());
        // The marker parts the report from the lines above: its first line names its tag, as after a banner.
        last_tag_.reset();
    }
    if (!event.decoded.empty()) [[unlikely]] {
        put_decoded(event);
        out_.flush_writers();
        return;
    }
    const Header header = make_header(event);
    const Message message = make_message(event);
    for (std::size_t i = 0; i < out_.size(); ++i) {
        if (put_linked_line(i, header, message, event.record.level)) out_.mark_plain(i);
    }
    out_.flush_writers();
}

void ColumnsView::put_decoded(const RecordEvent& event) {
    // Each decoded line is drawn as a line of the record: the tag's column is
    // blank after the first, as for the next record of the same tag.
    for (const std::string& text : event.decoded) {
        const LineFacts facts = scan_line(text);
        const RecordEvent line{event.line,  event.record,      facts,      event.owner, text,
                               event.crash, event.opens_crash, event.pids, {},          event.origin};
        const Header header = make_header(line);
        const Message message = make_message(line);
        for (std::size_t i = 0; i < out_.size(); ++i) {
            put_linked_line(i, header, message, event.record.level);
        }
    }
}

DROIDTAIL_PER_LINE ColumnsView::Header ColumnsView::make_header(const RecordEvent& event) {
    // The columns, fitted once; each is written with its opener where colours show.
    // The view's own array, filled anew: nothing below renders another record.
    std::size_t count = 0;
    int width = 4;
    if (settings_.show_device) [[unlikely]] {
        line_columns_[count++] = device_column(event.origin.device);
        width = plus_column(width, settings_.device_width);
    }
    if (settings_.show_time) {
        time_text_.clear();
        append_time_column(time_text_, event.record);
        time_column_.make(time_text_, token_openers_[static_cast<std::size_t>(Color::BrightBlack)]);
        line_columns_[count++] = time_column_.view();
        width = plus_column(width, TIME_COLUMN_WIDTH);
    }
    const std::size_t owner_at = count;
    if ((settings_.show_pid || settings_.show_package) && event.owner) {
        add_owner_columns(*event.owner, settings_.show_package ? event.owner_name() : std::nullopt, count, width);
    }
    if (settings_.show_tid)
        add_tid_column(event.record, owner_at + (settings_.show_pid && event.owner ? 1 : 0), count, width);
    if (settings_.tag_width > 0) {
        line_columns_[count++] = tag_column(event.record.tag);
        width = plus_column(width, settings_.tag_width);
    }
    line_columns_[count++] = badge_column(event.record);
    return {std::span<const Column>(line_columns_.data(), count), width};
}

ColumnsView::Column ColumnsView::device_column(std::string_view device) {
    // A handful of devices: each fitted once, in the token colour it keeps.
    auto known = device_columns_.find(device);
    if (known == device_columns_.end()) {
        DeviceColumn made{{}, colors_.color_of(device)};
        fitted_.clear();
        append_fitted(fitted_, column_text(device, visible_), settings_.device_width);
        made.column.make(fitted_, token_openers_[static_cast<std::size_t>(made.color)]);
        known = device_columns_.emplace(std::string(device), std::move(made)).first;
    } else {
        colors_.touch(known->second.color);
    }
    return known->second.column.view();
}

void ColumnsView::add_tid_column(const LogRecord& record, std::size_t at, std::size_t& count, int& width) {
    fitted_.clear();
    append_fitted(fitted_, record.tid, settings_.pid_width);
    tid_column_.make(fitted_, token_openers_[static_cast<std::size_t>(Color::BrightBlack)]);
    // After the PID column: the package column, if any, moves along.
    for (std::size_t i = count; i > at; --i) line_columns_[i] = line_columns_[i - 1];
    line_columns_[at] = tid_column_.view();
    ++count;
    width = plus_column(width, settings_.pid_width);
}

void ColumnsView::add_owner_columns(std::string_view owner, std::optional<std::string_view> known, std::size_t& count,
                                    int& width) {
    // A process's columns are fitted and checked once, and a token keeps its
    // colour, so a process seen again only turns the palette. A name the map
    // does not know is made of the PID, so the PID settles it.
    const OwnerSettings settings{settings_.pid_width, settings_.package_width, settings_.show_pid,
                                 settings_.show_package};
    if (settings != owner_settings_ || owner_columns_.size() >= MAX_OWNER_COLUMNS) {
        owner_columns_.clear();  // a bound for a session that sees PIDs without end
        last_owner_ = nullptr;
        owner_settings_ = settings;
    }
    if (!last_owner_ || last_owner_->first != owner) {
        const auto found = owner_columns_.find(owner);
        last_owner_ = found == owner_columns_.end() ? &*owner_columns_.try_emplace(std::string(owner)).first : &*found;
    }
    OwnerColumns& kept = last_owner_->second;
    if (kept.valid && kept.known == known.has_value() && (!known || kept.name == *known)) {
        if (settings_.show_pid) colors_.touch(kept.pid_color);
        if (settings_.show_package) colors_.touch(kept.package_color);
    } else {
        std::string_view name;
        if (settings_.show_package && !known && !owner.empty()) {  // no PID at all: nothing to name
            unknown_.assign("UNKNOWN(");
            unknown_ += owner;
            unknown_ += ')';
            name = unknown_;
        } else if (known) {
            name = *known;
        }
        kept.name.assign(name);
        kept.known = known.has_value();
        if (settings_.show_pid) {
            kept.pid_color = colors_.color_of(owner);
            fitted_.clear();
            append_fitted(fitted_, owner, settings_.pid_width);
            kept.pid_column.make(fitted_, token_openers_[static_cast<std::size_t>(kept.pid_color)]);
        }
        if (settings_.show_package) {
            kept.package_color = colors_.color_of(name);
            // A process name from the device's table may hold anything.
            fitted_.clear();
            append_fitted(fitted_, column_text(name, visible_), settings_.package_width);
            kept.package_column.make(fitted_, token_openers_[static_cast<std::size_t>(kept.package_color)]);
        }
        kept.valid = true;
    }
    if (settings_.show_pid) {
        line_columns_[count++] = kept.pid_column.view();
        width = plus_column(width, settings_.pid_width);
    }
    if (settings_.show_package) {
        line_columns_[count++] = kept.package_column.view();
        width = plus_column(width, settings_.package_width);
    }
}

DROIDTAIL_PER_LINE ColumnsView::Column ColumnsView::tag_column(std::string_view tag) {
    if (tag_columns_width_ != settings_.tag_width || tag_columns_right_ != settings_.show_package ||
        tag_columns_.size() >= MAX_TAG_COLUMNS) {
        // Made again for other settings, and started over past the bound: a tag keeps its colour either way,
        // and the last line's tag outlives its entry.
        if (last_tag_) last_tag_ = kept_last_tag_.assign(*last_tag_);
        tag_columns_.clear();
        blank_tag_column_.make(std::string(static_cast<std::size_t>(settings_.tag_width), ' '), {});
        tag_columns_width_ = settings_.tag_width;
        tag_columns_right_ = settings_.show_package;
    }
    if (last_tag_ && *last_tag_ == tag && !settings_.always_show_tags) return blank_tag_column_.view();
    // A tag is fitted once, and keeps its colour: later lines only turn the palette.
    auto known = tag_columns_.find(tag);
    if (known == tag_columns_.end()) {
        TagColumn made{{}, colors_.color_of(tag)};
        fitted_.clear();
        append_fitted(fitted_, column_text(tag, visible_), settings_.tag_width, settings_.show_package);
        made.column.make(fitted_, token_openers_[static_cast<std::size_t>(made.color)]);
        known = tag_columns_.emplace(std::string(tag), std::move(made)).first;
    } else {
        colors_.touch(known->second.color);
    }
    last_tag_ = known->first;
    return known->second.column.view();
}

DROIDTAIL_PER_LINE ColumnsView::Column ColumnsView::badge_column(const LogRecord& record) {
    // A letter outside A to Z (a record built by hand) takes the last slot, made again for it.
    const auto letter_index = static_cast<unsigned>(static_cast<unsigned char>(record.letter) - 'A');
    MadeColumn& badge = badge_columns_[std::min<std::size_t>(letter_index, badge_columns_.size() - 1)];
    if (badge.plain.size() < 2 || badge.plain[1] != record.letter) {
        const char badge_text[] = {' ', record.letter, ' '};
        badge.make(std::string_view(badge_text, 3), badge_openers_[static_cast<std::size_t>(record.level) & 7]);
    }
    return badge.view();
}

DROIDTAIL_PER_LINE ColumnsView::Message ColumnsView::make_message(const RecordEvent& event) {
    Message made;
    std::string_view message = event.message;
    // StrictMode and GC highlights are part of the text every writer gets; the
    // crash emphasis and the user's highlights are for the colour console only.
    const bool highlighted = highlight_message(message, settings_.gc_color, highlighted_);
    if (highlighted) message = highlighted_;
    // A message of printable ASCII, as the scan found it, needs no second look;
    // the emphasis adds SGR sequences alone, so it needs none either. One of
    // printable ASCII but for its tabs (a stack frame's, nearly always) is as
    // safe, and is wrapped as printable text once its tabs are spaces.
    const bool printable = event.facts.plain && !highlighted;
    const bool tabbed = !printable && !highlighted && is_printable_with_tabs(message);
    made.printable = printable || tabbed;
    made.wrapped = message;
    if (tabbed) {
        expand_tabs(message, tabbed_);
        made.wrapped = tabbed_;
    }
    std::string_view coloured = message;
    if (wants_coloured_message(out_)) {
        made.role = message_role(event.crash, message, settings_.own_packages);
        made.emphasised = made.role != MessageRole::Plain;
        // The printable path writes the emphasis around its pieces itself: the
        // styled text is made only for the general path and the user's highlights.
        if (made.emphasised && (!made.printable || !highlight_patterns_.empty()) &&
            style_message(message, made.role, true, styled_)) {
            coloured = styled_;
        }
        if (!highlight_patterns_.empty() && highlight_user_patterns(coloured, highlight_patterns_, user_highlighted_)) {
            coloured = user_highlighted_;
            made.emphasised = made.user_highlighted = true;
        }
    }
    if (!made.printable) message = visible_text(message, visible_);
    if (!made.emphasised) {
        coloured = message;
    } else if (!made.printable) {
        coloured = visible_text(coloured, visible_coloured_);
    }
    made.raw = message;
    made.coloured = coloured;
    // A colour the message opened and left open must not bleed into later lines.
    // The crash emphasis closes with a reset of everything; the user's highlights are checked.
    made.open_style =
        (!made.printable && leaves_style_open(message)) || (made.user_highlighted && leaves_style_open(coloured));
    return made;
}

DROIDTAIL_PER_LINE bool ColumnsView::is_ordinary_message(const RecordEvent& event) {
    // A highlight caught here is made again by the general path: such lines are few.
    if (!event.facts.plain || highlight_message(event.message, settings_.gc_color, highlighted_)) return false;
    // The user's highlights are for the colour console alone, and most lines hold no literal they need.
    return !wants_coloured_message(out_) ||
           (message_role(event.crash, event.message) == MessageRole::Plain &&
            (highlight_patterns_.empty() || !highlight_patterns_.may_match(event.message)));
}

DROIDTAIL_PER_LINE void ColumnsView::put_ordinary_line(const RecordEvent& event) {
    const Header header = make_header(event);
    for (std::size_t i = 0; i < out_.size(); ++i) {
        const Writer& writer = out_.writer(i);
        const PrintablePieces pieces(event.message, writer.width, header.width,
                                     message_prefixes(event.record.level, writer.show_colors, header.width));
        const std::size_t size = columns_size(header.columns, writer.show_colors) + pieces.size() + 1;
        *pieces.put(put_columns(out_.room(i, size), header.columns, writer.show_colors)) = '\n';
        // Printable text in plain columns, cut without colours: not one escape sequence.
        if (!writer.show_colors) out_.mark_plain(i);
    }
}

DROIDTAIL_PER_LINE bool ColumnsView::put_line(const Writer& writer, std::string& buffer, const Header& header,
                                              const Message& message, LogLevel level) {
    if (message.printable && !message.open_style && !(writer.show_colors && message.user_highlighted)) {
        // The common line: columns, pieces and line end sized once, then copied in.
        PrintablePieces::Emphasis emphasis;
        if (writer.show_colors && message.emphasised) {
            emphasis = {emphasis_opener(message.role), reopening_codes_of(message.role)};
        }
        const PrintablePieces pieces(wraps_messages(writer.width) ? message.wrapped : message.raw, writer.width,
                                     header.width, message_prefixes(level, writer.show_colors, header.width), emphasis);
        const std::size_t start = buffer.size();
        buffer.resize(start + columns_size(header.columns, writer.show_colors) + pieces.size() + 1);
        char* at = pieces.put(put_columns(buffer.data() + start, header.columns, writer.show_colors));
        *at = '\n';
        // Printable text in plain columns, cut without colours: not one escape sequence.
        return !writer.show_colors;
    }
    append_columns(buffer, header.columns, writer.show_colors);
    const std::string_view text = writer.show_colors ? message.coloured : message.raw;
    if (!wraps_messages(writer.width)) {
        buffer += text;
    } else {
        append_wrapped_indent(buffer, text, writer.width, header.width, writer.show_colors, " ", Color::Black,
                              log_level_badge_color(level));
    }
    if (message.open_style && !buffer.ends_with(RESET)) buffer += RESET;
    buffer += '\n';
    return false;
}

bool ColumnsView::put_linked_line(std::size_t i, const Header& header, const Message& message, LogLevel level) {
    const Writer& writer = out_.writer(i);
    std::string& buffer = out_.buffer(i);
    const std::size_t start = buffer.size();
    const bool plain = put_line(writer, buffer, header, message, level);
    // Only the app's Java frames and symbolized lines (shown plain) can link.
    if (!links_ || !writer.links || (message.role != MessageRole::OwnFrame && message.role != MessageRole::Plain))
        [[likely]]
        return plain;
    // The link's bytes are counted in the text as drawn: tabs made spaces where it was wrapped so.
    const bool printable = message.printable && !message.open_style && !message.user_highlighted;
    const std::string_view shown = printable && wraps_messages(writer.width) ? message.wrapped : message.raw;
    if (const auto link = links_->link(shown)) {
        add_hyperlink(buffer, start + columns_size(header.columns, writer.show_colors), shown, *link,
                      message_prefixes(level, writer.show_colors, header.width));
    }
    return false;
}

}  // namespace droidtail
