/*
 * Splits styled text into its visible characters and its SGR sequences and puts the two together
 * again: the positions get_ansi_segments records are what insert_ansi_codes_in_range uses to place
 * each sequence in a cut piece.
 */
#include "support/wrap_oracles.h"

#include <algorithm>

#include "utils/sgr.h"
#include "utils/text.h"
#include "view/wrap.h"

namespace droidtail::testing {

std::string strip_ansi(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for_each_sgr(text, [&](std::size_t begin, std::size_t end) {
        // Copies the gap between the previous sequence's end and this one's start; the append
        // after the loop adds the tail, or the whole text if it has no sequence.
        out.append(text, pos, begin - pos);
        pos = end;
    });
    out.append(text, pos);
    return out;
}

std::vector<AnsiSegment> get_ansi_segments(std::string_view message) {
    std::vector<AnsiSegment> segments;
    std::size_t pos = 0;
    std::size_t visible = 0;
    for_each_sgr(message, [&](std::size_t begin, std::size_t end) {
        // The count is cumulative, so "ab ESC[1m cd ESC[0m" without its blanks gives positions 2
        // and 4, and adjacent sequences share one position.
        visible += count_code_points(message.substr(pos, begin - pos));
        segments.push_back({std::string(message.substr(begin, end - begin)), visible});
        pos = end;
    });
    return segments;
}

std::string insert_ansi_codes_in_range(std::string_view segment, const std::vector<AnsiSegment>& ansi_segments,
                                       std::size_t start, std::size_t end,
                                       const std::vector<std::string>& active_codes) {
    std::string out;
    for (const std::string& code : active_codes) out += code;
    // Visible positions never decrease, so the range's segments are contiguous.
    auto it = std::partition_point(ansi_segments.begin(), ansi_segments.end(),
                                   [&](const AnsiSegment& s) { return s.visible_pos < start; });
    std::size_t byte = 0;
    std::size_t p = 0;
    // A sequence at `start` is included and one at `end` is not; those before `start` appear only
    // through `active_codes`.
    for (; it != ansi_segments.end() && it->visible_pos < end; ++it) {
        const std::size_t target = it->visible_pos - start;
        // With `start` 5 and sequences at 7 and 9, this copies two characters before each; `byte`
        // advances by bytes, `p` by code points.
        const std::size_t length = code_point_offset(segment.substr(byte), target - p);
        out.append(segment, byte, length);
        byte += length;
        p = target;
        out += it->code;
    }
    out.append(segment, byte);
    return out;
}

std::string get_wrapped_indent(std::string_view message, std::optional<int> width, int header_width, bool show_colors,
                               std::string_view continuation_char, const std::optional<ColorValue>& foreground,
                               const std::optional<ColorValue>& background) {
    std::string out;
    append_wrapped_indent(out, message, width, header_width, show_colors, continuation_char, foreground, background);
    return out;
}

}  // namespace droidtail::testing
