#include "token_colors.h"

#include <algorithm>

namespace droidtail {

Color TokenColors::color_of(std::string_view token) {
    auto found = known_.find(token);
    if (found == known_.end()) found = known_.emplace(std::string(token), palette_.front()).first;
    const Color color = found->second;
    touch(color);
    return color;
}

void TokenColors::touch(Color color) {
    // The colour moves to the end of the palette.
    auto position = std::find(palette_.begin(), palette_.end(), color);
    std::rotate(position, position + 1, palette_.end());
}

}  // namespace droidtail
