#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/ansi_segment.h"
#include "utils/colored.h"

// The plain readings of styled text that the wrapping is checked against, by
// the tests, the fuzz targets and the benchmarks: the program itself wraps in one pass.
namespace droidtail::testing {

/// `text` without its SGR sequences: what the terminal shows.
std::string strip_ansi(std::string_view text);

/// Every SGR sequence of `message`, in order, with the visible characters before it.
/// Positions here count characters (code points), not cells: they index the
/// visible text, whose cuts the wrapping chooses by cells.
std::vector<AnsiSegment> get_ansi_segments(std::string_view message);

/// The piece `segment` (visible characters `start` to `end` - 1 of the message)
/// opened by `active_codes`, with the message's own sequences of that range in place.
std::string insert_ansi_codes_in_range(std::string_view segment, const std::vector<AnsiSegment>& ansi_segments,
                                       std::size_t start, std::size_t end,
                                       const std::vector<std::string>& active_codes);

/// append_wrapped_indent into a string of its own.
std::string get_wrapped_indent(std::string_view message, std::optional<int> width, int header_width, bool show_colors,
                               std::string_view continuation_char, const std::optional<ColorValue>& foreground,
                               const std::optional<ColorValue>& background);

}  // namespace droidtail::testing
