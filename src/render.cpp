#include "render.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <vector>

#include "filters.h"
#include "highlight.h"
#include "lifecycle.h"
#include "log_format.h"
#include "model/cli_args.h"
#include "model/state.h"
#include "text.h"
#include "wrap.h"

namespace droidtail {

namespace {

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

constexpr std::array<Color, 6> INITIAL_TAG_COLORS = {
    Color::BrightRed, Color::BrightBlue, Color::BrightCyan, Color::BrightGreen, Color::BrightYellow, Color::BrightMagenta,
};

struct TokenColors {
    std::array<Color, 6> palette = INITIAL_TAG_COLORS;  // TAG_COLORS: least recently used first
    std::unordered_map<std::string, Color, TextHash, std::equal_to<>> known;  // KNOWN_TAGS
};

TokenColors& token_colors() {
    static TokenColors colors;
    return colors;
}

/// The line buffers live across lines so that the hot path reuses their memory.
std::vector<std::string>& line_buffers() {
    static std::vector<std::string> buffers;
    return buffers;
}

/// Scratch text reused across lines.
std::string& scratch() {
    static std::string text;
    return text;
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

constexpr std::string_view RESET = "\x1b[0m";

/// The SGR sequence that opens `style`, as append_rendered writes it (empty
/// when the style sets nothing).
std::string opener_of(const Style& style) {
    std::string rendered;
    append_rendered(rendered, "", style);
    if (rendered.size() >= RESET.size()) rendered.resize(rendered.size() - RESET.size());
    return rendered;
}

/// The opener of a token colour; built once per colour, as every column asks for one.
std::string_view token_opener(Color color) {
    static std::array<std::string, 128> openers;
    std::string& opener = openers[static_cast<std::size_t>(color) & 127];
    if (opener.empty()) {
        Style style;
        style.foreground = color;
        opener = opener_of(style);
    }
    return opener;
}

/// The opener of a level badge: black on the level's colour.
std::string_view badge_opener(LogLevel level) {
    static std::array<std::string, 8> openers;
    std::string& opener = openers[static_cast<std::size_t>(level) & 7];
    if (opener.empty()) {
        Style style;
        style.foreground = Color::Black;
        style.background = log_level_badge_color(level);
        opener = opener_of(style);
    }
    return opener;
}

}  // namespace

Color get_token_color(std::string_view token) {
    TokenColors& colors = token_colors();
    auto found = colors.known.find(token);
    if (found == colors.known.end()) found = colors.known.emplace(std::string(token), colors.palette.front()).first;
    const Color color = found->second;
    auto position = std::find(colors.palette.begin(), colors.palette.end(), color);
    std::rotate(position, position + 1, colors.palette.end());
    return color;
}

void reset_token_colors() { token_colors() = TokenColors{}; }

LineOutput::LineOutput(Writers& writers) : writers_(writers), buffers_(line_buffers()) {
    if (buffers_.size() < writers.size()) buffers_.resize(writers.size());
    for (auto& buffer : buffers_) buffer.clear();
}

void LineOutput::write_token(std::string_view text) {
    for (std::size_t i = 0; i < writers_.size(); ++i) buffers_[i] += text;
}

void LineOutput::write_token(const ColoredString& text) {
    for (std::size_t i = 0; i < writers_.size(); ++i) buffers_[i] += writers_[i]->show_colors ? text.str() : text.raw();
}

void LineOutput::write_opened(std::string_view raw, std::string_view opener) {
    for (std::size_t i = 0; i < writers_.size(); ++i) {
        std::string& buffer = buffers_[i];
        if (writers_[i]->show_colors && !opener.empty()) {
            buffer += opener;
            buffer += raw;
            buffer += RESET;
        } else {
            buffer += raw;
        }
    }
}

void LineOutput::write_wrapped(std::string_view text, std::string_view continuation_char,
                               const std::optional<ColorValue>& foreground, const std::optional<ColorValue>& background) {
    for (std::size_t i = 0; i < writers_.size(); ++i) {
        const Writer& writer = *writers_[i];
        if (writer.width && *writer.width != 0) {
            append_wrapped_indent(buffers_[i], text, writer.width, header_width, writer.show_colors, continuation_char,
                                  foreground, background);
        } else {
            buffers_[i] += text;
        }
    }
}

void LineOutput::flush_writers() {
    for (std::size_t i = 0; i < writers_.size(); ++i) {
        writers_[i]->write(buffers_[i]);
        writers_[i]->flush();
    }
}

void write_log_line(std::string_view line, State& state, const CliArgs& args, Writers& writers) {
    // Any application can write the log: no escape sequence but colour, and no
    // other control character, may reach a terminal from it.
    std::string visible;
    if (has_unsafe_controls(line)) {
        append_visible_controls(visible, line);
        line = visible;
    }
    if (holds_native_tags(line)) return;
    const auto record = parse_log_line(line);
    if (!record) return;

    const char letter = record->letter;
    const LogLevel level = record->level;
    const std::string_view tag = record->tag;
    std::optional<std::string_view> owner = record->pid;
    std::string_view message = record->message;

    int full_header_width = plus_column(4, args.tag_width);
    if (args.show_pid) full_header_width = plus_column(full_header_width, args.pid_width);
    if (args.show_package) full_header_width = plus_column(full_header_width, args.package_width);

    LineOutput out(writers);
    if (handle_process_start(line, state, args, out, full_header_width)) return;
    if (handle_process_death(message, state, args, out, full_header_width)) return;
    if (is_line_dropped(*owner, level, tag, state, args)) return;
    reattribute_backtrace(tag, message, owner, state);

    out.header_width = 4;
    std::string& text = scratch();
    if (args.show_pid && owner) {
        const Color color = get_token_color(*owner);
        text.clear();
        append_fitted(text, *owner, args.pid_width);
        out.write_opened(text, token_opener(color));
        out.write_token(" ");
        out.header_width = plus_column(out.header_width, args.pid_width);
    }
    if (args.show_package && owner) {
        const auto known = state.pids_map.find(*owner);
        std::string unknown;
        if (known == state.pids_map.end()) {
            unknown = "UNKNOWN(";
            unknown += *owner;
            unknown += ')';
        }
        const std::string_view name = known != state.pids_map.end() ? std::string_view(known->second) : unknown;
        const Color color = get_token_color(name);
        text.clear();
        std::string visible_name;
        append_fitted(text, column_text(name, visible_name), args.package_width);
        out.write_opened(text, token_opener(color));
        out.write_token(" ");
        out.header_width = plus_column(out.header_width, args.package_width);
    }
    if (args.tag_width > 0) {
        if (!state.last_tag || *state.last_tag != tag || args.always_show_tags) {
            // Assigned in place: the tag changes on most lines, its memory can stay.
            if (state.last_tag) {
                state.last_tag->assign(tag);
            } else {
                state.last_tag.emplace(tag);
            }
            const Color color = get_token_color(tag);
            text.clear();
            std::string visible_tag;
            append_fitted(text, column_text(tag, visible_tag), args.tag_width, args.show_package);
            out.write_opened(text, token_opener(color));
        } else {
            text.assign(static_cast<std::size_t>(args.tag_width), ' ');
            out.write_token(text);
        }
        out.write_token(" ");
        out.header_width = plus_column(out.header_width, args.tag_width);
    }

    const ColorValue& badge_color = log_level_badge_color(level);
    const char badge_text[] = {' ', letter, ' '};
    out.write_opened(std::string_view(badge_text, 3), badge_opener(level));
    out.write_token(" ");

    std::string highlighted;
    if (highlight_message(message, args.gc_color, highlighted)) message = highlighted;
    out.write_wrapped(message, " ", Color::Black, badge_color);
    out.write_token("\n");
    out.flush_writers();
}

}  // namespace droidtail
