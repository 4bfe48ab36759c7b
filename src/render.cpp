#include "render.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "filters.h"
#include "highlight.h"
#include "lifecycle.h"
#include "model/cli_args.h"
#include "model/state.h"
#include "regex.h"
#include "text.h"
#include "wrap.h"

namespace droidtail {

namespace {

// The message is the whole rest of the line, so the pattern stops after the
// header: a lazy run to the end of a 10 MB line would only cost time.
const Regex LOG_LINE(R"(^([A-Z])/(.+?)\( *(\d+)\): )");
// Lines of the tag-property noise: containing this text anywhere drops them.
constexpr std::string_view NATIVE_TAGS_LINE = "nativeGetEnabledTags";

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

int column_span(int width) { return std::max(width, 0) + 1; }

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

LineOutput::LineOutput(Writers& writers) : writers_(writers) {
    auto& buffers = line_buffers();
    if (buffers.size() < writers.size()) buffers.resize(writers.size());
    for (auto& buffer : buffers) buffer.clear();
}

void LineOutput::write_token(std::string_view text) {
    auto& buffers = line_buffers();
    for (std::size_t i = 0; i < writers_.size(); ++i) buffers[i] += text;
}

void LineOutput::write_token(const ColoredString& text) {
    auto& buffers = line_buffers();
    for (std::size_t i = 0; i < writers_.size(); ++i) buffers[i] += writers_[i]->show_colors ? text.str() : text.raw();
}

void LineOutput::write_styled(std::string_view raw, const Style& style) {
    auto& buffers = line_buffers();
    for (std::size_t i = 0; i < writers_.size(); ++i) {
        if (writers_[i]->show_colors) {
            append_rendered(buffers[i], raw, style);
        } else {
            buffers[i] += raw;
        }
    }
}

void LineOutput::write_wrapped(std::string_view text, std::string_view continuation_char,
                               const std::optional<ColorValue>& foreground, const std::optional<ColorValue>& background) {
    auto& buffers = line_buffers();
    for (std::size_t i = 0; i < writers_.size(); ++i) {
        const Writer& writer = *writers_[i];
        if (writer.width && *writer.width != 0) {
            append_wrapped_indent(buffers[i], text, writer.width, header_width, writer.show_colors, continuation_char,
                                  foreground, background);
        } else {
            buffers[i] += text;
        }
    }
}

void LineOutput::flush_writers() {
    auto& buffers = line_buffers();
    for (std::size_t i = 0; i < writers_.size(); ++i) {
        writers_[i]->write(buffers[i]);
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
    if (line.find(NATIVE_TAGS_LINE) != std::string_view::npos) return;
    const auto parsed = LOG_LINE.match(line);
    if (!parsed) return;

    const char letter = parsed->group(1)[0];
    // A letter outside the six still shows the line: A (assert, on some devices)
    // ranks as Fatal, any other as Verbose; the badge keeps the letter given.
    const LogLevel level = log_level_from_letter(letter).value_or(letter == 'A' ? LogLevel::Fatal : LogLevel::Verbose);
    const std::string_view tag = strip_unicode_space(parsed->group(2));
    std::optional<std::string_view> owner = parsed->group(3);
    std::string_view message = line.substr(parsed->end());

    int full_header_width = 4 + column_span(args.tag_width);
    if (args.show_pid) full_header_width += column_span(args.pid_width);
    if (args.show_package) full_header_width += column_span(args.package_width);

    LineOutput out(writers);
    if (handle_process_start(line, state, args, out, full_header_width)) return;
    if (handle_process_death(message, state, args, out, full_header_width)) return;
    if (is_line_dropped(*owner, level, tag, state, args)) return;
    reattribute_backtrace(tag, message, owner, state);

    out.header_width = 4;
    std::string& text = scratch();
    if (args.show_pid && owner) {
        Style style;
        style.foreground = get_token_color(*owner);
        text.clear();
        append_fitted(text, *owner, args.pid_width);
        out.write_styled(text, style);
        out.write_token(" ");
        out.header_width += column_span(args.pid_width);
    }
    if (args.show_package && owner) {
        const auto known = state.pids_map.find(*owner);
        std::string unknown;
        if (known == state.pids_map.end()) unknown = "UNKNOWN(" + std::string(*owner) + ")";
        const std::string_view name = known != state.pids_map.end() ? std::string_view(known->second) : unknown;
        Style style;
        style.foreground = get_token_color(name);
        text.clear();
        append_fitted(text, name, args.package_width);
        out.write_styled(text, style);
        out.write_token(" ");
        out.header_width += column_span(args.package_width);
    }
    if (args.tag_width > 0) {
        if (!state.last_tag || *state.last_tag != tag || args.always_show_tags) {
            state.last_tag = std::string(tag);
            Style style;
            style.foreground = get_token_color(tag);
            text.clear();
            append_fitted(text, tag, args.tag_width, args.show_package);
            out.write_styled(text, style);
        } else {
            text.assign(static_cast<std::size_t>(args.tag_width), ' ');
            out.write_token(text);
        }
        out.write_token(" ");
        out.header_width += args.tag_width + 1;
    }

    const ColorValue& badge_color = log_level_badge_color(level);
    Style badge;
    badge.foreground = Color::Black;
    badge.background = badge_color;
    const char badge_text[] = {' ', letter, ' '};
    out.write_styled(std::string_view(badge_text, 3), badge);
    out.write_token(" ");

    std::string highlighted;
    if (highlight_message(message, args.gc_color, highlighted)) message = highlighted;
    out.write_wrapped(message, " ", Color::Black, badge_color);
    out.write_token("\n");
    out.flush_writers();
}

}  // namespace droidtail
