#pragma once

#include <cstddef>
#include <string>

namespace droidtail {

/// One SGR sequence of a message and where it stands among the visible characters.
struct AnsiSegment {
    std::string code;           ///< the whole sequence as written, from ESC to "m"
    std::size_t visible_pos{};  ///< visible characters (code points) before it

    bool operator==(const AnsiSegment&) const = default;
};

}  // namespace droidtail
