/*
 * Passes a message through uncut: the appending function adds its bytes to the caller's string,
 * and the returning one calls it on an empty string, so both give the same text.
 */
#include "wrap.h"

namespace droidtail {

void append_wrapped_indent(std::string& out, std::string_view message, std::optional<int>, int, bool, std::string_view,
                           const std::optional<ColorValue>&, const std::optional<ColorValue>&) {
    // Appends, so whatever `out` already holds stays in front.
    out += message;
}

std::string get_wrapped_indent(std::string_view message, std::optional<int> width, int header_width, bool show_colors,
                               std::string_view continuation_char, const std::optional<ColorValue>& foreground,
                               const std::optional<ColorValue>& background) {
    std::string out;
    append_wrapped_indent(out, message, width, header_width, show_colors, continuation_char, foreground, background);
    return out;
}

}  // namespace droidtail
