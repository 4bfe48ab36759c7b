#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "utils/colored.h"

namespace droidtail {

/// Appends `message` cut into pieces of (width - header_width) visible characters,
/// each continuation behind an indentation and a "╠═"/"╚═" mark, the colours in
/// force at each cut restored on the next piece. Unwrapped when it fits.
void append_wrapped_indent(std::string& out, std::string_view message, std::optional<int> width, int header_width,
                           bool show_colors, std::string_view continuation_char,
                           const std::optional<ColorValue>& foreground, const std::optional<ColorValue>& background);

std::string get_wrapped_indent(std::string_view message, std::optional<int> width, int header_width, bool show_colors,
                               std::string_view continuation_char, const std::optional<ColorValue>& foreground,
                               const std::optional<ColorValue>& background);

}  // namespace droidtail
