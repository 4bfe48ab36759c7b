// Wraps arbitrary text with SGR sequences and checks what the terminal would
// show: the visible text cut before each character that would take its piece
// past (width - header width) terminal cells, each cut followed by a line end,
// the indentation, the connector and a space, and no continuation line wider
// than the width once the header leaves room for the connector (and for a
// wide character, when the area is a single cell).
//
// Input: 3 control bytes, then the message (decoded with U+FFFD first, as
// every message is).
//   0  width: 0 absent, n the width (n mod 100) - 3
//   1  header width: (n mod 40) - 4
//   2  bit 0 show_colors; bits 1-2 foreground, bits 3-4 background (absent,
//      Black, BrightGreen, the Error true colour); bits 5-6 continuation character

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "support/wrap_oracles.h"
#include "utils/colored.h"
#include "utils/text.h"
#include "view/wrap.h"

namespace droidtail::fuzz {
namespace {

using testing::get_wrapped_indent;
using testing::strip_ansi;

std::optional<ColorValue> color_choice(unsigned code) {
    switch (code & 3) {
        case 0: return std::nullopt;
        case 1: return Color::Black;
        case 2: return Color::BrightGreen;
        default: return true_color(250, 65, 25);
    }
}

std::string repeat(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

std::string expand_tabs(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\t') {
            out += "    ";
        } else {
            out += c;
        }
    }
    return out;
}

/// What the terminal shows of the wrapped message, built from the visible text
/// alone: the expected result of stripping the SGR sequences off the output.
std::string expected_visible(std::string_view visible, int wrap_area, int header_width, std::string_view continuation,
                             bool same_colors) {
    const std::size_t total = display_width(visible);
    const std::size_t area = static_cast<std::size_t>(wrap_area);
    std::string out;
    std::size_t written = 0;
    for (std::size_t from = 0; from < visible.size();) {
        std::size_t to = from;
        std::size_t cells = 0;
        while (to < visible.size()) {
            std::size_t next = to;
            const std::size_t width = char_width_at(visible, next);
            // A zero-width character stays with the one before it.
            if (cells > 0 && width > 0 && cells + width > area) break;
            cells += width;
            to = next;
        }
        out += visible.substr(from, to - from);
        written += cells;
        if (to < visible.size()) {
            out += '\n';
            out += repeat(continuation, std::max(header_width - 4, 0));
            if (same_colors) {
                out += repeat(continuation, 3);
            } else {
                // The last piece: the rest fits, or is the one wide character an area of one cell takes.
                std::size_t probe = to;
                const std::size_t rest = total - written;
                out += rest <= area || rest == char_width_at(visible, probe) ? " ╚═" : " ╠═";
            }
            out += ' ';
        }
        from = to;
    }
    return out;
}

}  // namespace
}  // namespace droidtail::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace droidtail;
    using namespace droidtail::fuzz;
    static constexpr std::string_view CONTINUATIONS[] = {" ", "▓", "▒", "x"};

    ByteReader control(data, size);
    const std::uint8_t width_code = control.next();
    const std::optional<int> width = width_code == 0 ? std::nullopt : std::optional<int>(width_code % 100 - 3);
    const int header_width = control.next() % 40 - 4;
    const std::uint8_t flags = control.next();
    const bool show_colors = flags & 1;
    const std::optional<ColorValue> foreground = color_choice(flags >> 1);
    const std::optional<ColorValue> background = color_choice(flags >> 3);
    const std::string_view continuation = CONTINUATIONS[(flags >> 5) & 3];
    std::string message;
    append_utf8_lossy(message, control.rest());

    const std::string wrapped =
        get_wrapped_indent(message, width, header_width, show_colors, continuation, foreground, background);
    std::string appended = "prefix";
    append_wrapped_indent(appended, message, width, header_width, show_colors, continuation, foreground, background);
    require(appended == "prefix" + wrapped, "append_wrapped_indent differs from get_wrapped_indent", wrapped);
    require(is_valid_utf8(wrapped), "a cut split a code point", wrapped);

    if (!width || *width == 0 || *width == -1) {
        require(wrapped == message, "a message without a width changed", wrapped);
        return 0;
    }
    const std::string expanded = expand_tabs(message);
    const std::string visible = strip_ansi(expanded);
    const int wrap_area = *width - header_width;
    if (wrap_area <= 0 || display_width(visible) <= static_cast<std::size_t>(wrap_area)) {
        require(wrapped == expanded, "a message that fits changed beyond its tabs", wrapped);
        return 0;
    }

    const std::string shown = strip_ansi(wrapped);
    require(shown == expected_visible(visible, wrap_area, header_width, continuation, foreground == background),
            "the visible text is not the message cut at the wrap area", shown);
    if (header_width >= 4) {
        // Every line after the first is a continuation line (or part of one,
        // when the message holds a line end of its own).
        std::string_view lines = shown;
        lines.remove_prefix(std::min(lines.find('\n'), lines.size()));
        while (!lines.empty()) {
            lines.remove_prefix(1);
            const std::string_view line = lines.substr(0, lines.find('\n'));
            const std::size_t room = static_cast<std::size_t>(*width) + (wrap_area == 1 ? 1 : 0);
            require(display_width(line) <= room, "a continuation line is too wide", line);
            lines.remove_prefix(line.size());
        }
    }
    return 0;
}
