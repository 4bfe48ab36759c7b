#include "view/token_colors.h"

namespace droidtail {

Color TokenColors::color_of(std::string_view token) {
    auto found = known_.find(token);
    if (found == known_.end()) found = known_.emplace(std::string(token), palette_.front()).first;
    const Color color = found->second;
    touch(color);
    return color;
}

void TokenColors::touch(Color color) {
    // The colour moves to the end of the palette: six entries, shifted by hand
    // (std::rotate's general form costs more than the turn itself).
    std::size_t at = 0;
    while (at < palette_.size() && palette_[at] != color) ++at;
    if (at == palette_.size()) return;
    for (; at + 1 < palette_.size(); ++at) palette_[at] = palette_[at + 1];
    palette_.back() = color;
}

}  // namespace droidtail
