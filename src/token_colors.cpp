#include "token_colors.h"

#include <cstring>

namespace droidtail {

namespace {

/// A quick hash of a short text, eight bytes a step.
std::uint64_t hash_of(std::string_view text) {
    std::uint64_t hash = 0x9E3779B97F4A7C15ull ^ text.size();
    const char* data = text.data();
    std::size_t left = text.size();
    for (; left >= 8; data += 8, left -= 8) {
        std::uint64_t word;
        std::memcpy(&word, data, 8);
        hash = (hash ^ word) * 0xFF51AFD7ED558CCDull;
        hash ^= hash >> 32;
    }
    std::uint64_t word = 0;
    std::memcpy(&word, data, left);
    hash = (hash ^ word) * 0xC4CEB9FE1A85EC53ull;
    return hash ^ (hash >> 29);
}

}  // namespace

void TokenColors::grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (!slot.used) continue;
        std::size_t at = slot.hash & mask;
        while (slots_[at].used) at = (at + 1) & mask;
        slots_[at] = slot;
    }
}

Color TokenColors::color_of(std::string_view token) {
    if (2 * (used_ + 1) > slots_.size()) grow();
    const std::uint64_t hash = hash_of(token);
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = hash & mask;
    Color color;
    for (;; at = (at + 1) & mask) {
        Slot& slot = slots_[at];
        if (!slot.used) {
            // A new token: the least recently used colour.
            slot = Slot{hash, texts_.size(), static_cast<std::uint32_t>(token.size()), palette_.front(), true};
            texts_ += token;
            ++used_;
            color = slot.color;
            break;
        }
        if (slot.hash == hash && slot.size == token.size() &&
            std::memcmp(texts_.data() + slot.offset, token.data(), token.size()) == 0) {
            color = slot.color;
            break;
        }
    }
    touch(color);
    return color;
}

void TokenColors::touch(Color color) {
    // The colour moves to the end of the palette.
    std::size_t position = 0;
    while (palette_[position] != color) ++position;
    for (; position + 1 < palette_.size(); ++position) palette_[position] = palette_[position + 1];
    palette_.back() = color;
}

}  // namespace droidtail
