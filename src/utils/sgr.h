#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace droidtail {

/// The one reading of an SGR sequence (Select Graphic Rendition): ESC, "[",
/// digits and semicolons, "m". Its end when one starts at `pos` of `text`,
/// else npos. Any other sequence, a colon's sub-parameters among them
/// ("ESC[38:5:196m", read differently by different terminals), is no colour
/// to pass on: it is text, made visible where it is shown.
inline std::size_t sgr_end_at(std::string_view text, std::size_t pos) {
    if (pos + 2 >= text.size() || text[pos] != '\x1b' || text[pos + 1] != '[') return std::string_view::npos;
    for (std::size_t at = pos + 2; at < text.size(); ++at) {
        const char c = text[at];
        if (c == 'm') return at + 1;
        if ((c < '0' || c > '9') && c != ';') break;
    }
    return std::string_view::npos;
}

/// Calls `visit(begin, end)` for every SGR sequence of `text`, left to right,
/// each searched for after the end of the previous one.
template <typename Visit>
void for_each_sgr(std::string_view text, Visit visit) {
    std::size_t offset = 0;
    while (offset < text.size()) {
        // Most text has no ESC at all; a byte search finds the candidates.
        const void* esc = std::memchr(text.data() + offset, '\x1b', text.size() - offset);
        if (!esc) return;
        const auto begin = static_cast<std::size_t>(static_cast<const char*>(esc) - text.data());
        const std::size_t end = sgr_end_at(text, begin);
        if (end == std::string_view::npos) {
            offset = begin + 1;
            continue;
        }
        visit(begin, end);
        offset = end;
    }
}

}  // namespace droidtail
