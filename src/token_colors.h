#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "utils/colored.h"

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
    /// A token known (when `used`): its hash, where its text is in `texts_`, and its colour.
    struct Slot {
        std::uint64_t hash = 0;
        std::size_t offset = 0;
        std::uint32_t size = 0;
        Color color{};
        bool used = false;
    };

    void grow();

    std::array<Color, 6> palette_ = {
        Color::BrightRed,   Color::BrightBlue,   Color::BrightCyan,
        Color::BrightGreen, Color::BrightYellow, Color::BrightMagenta,
    };  ///< least recently used first
    // Open addressing over a power-of-two table, the texts kept in one string:
    // up to three lookups a line, and a map's hashing and nodes cost more than
    // rendering the line's columns.
    std::vector<Slot> slots_ = std::vector<Slot>(256);
    std::size_t used_ = 0;
    std::string texts_;
};

}  // namespace droidtail
