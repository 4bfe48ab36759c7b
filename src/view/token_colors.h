#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "utils/colored.h"
#include "utils/text.h"

namespace droidtail {

/// The colours of PIDs, process names and tags: a token keeps the colour it was
/// first given, and a new token takes the least recently used one.
class TokenColors {
public:
    /// The token's colour; it becomes the most recently used.
    Color color_of(std::string_view token);
    /// What color_of does for a token already known to have `color`: it becomes the most recently used.
    void touch(Color color);

private:
    std::array<Color, 6> palette_ = {
        Color::BrightRed,   Color::BrightBlue,   Color::BrightCyan,
        Color::BrightGreen, Color::BrightYellow, Color::BrightMagenta,
    };  ///< least recently used first
    std::unordered_map<std::string, Color, TextHash, std::equal_to<>> known_;
};

}  // namespace droidtail
