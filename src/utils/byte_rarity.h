#pragma once

#include <cstddef>
#include <string_view>

namespace droidtail {

/// Bytes of log text from the most common on, as counted over real captures;
/// any byte not listed is rarer than all of them.
inline constexpr std::string_view BYTES_BY_FREQUENCY =
    " e0atri:o1ncs2d43.mul8p7g569v-\"IxyR()f,AhE/C][MS=_bPDNTO}k{wLFBUq";

/// How rare `c` is in log text: the higher, the rarer.
constexpr std::size_t byte_rarity(char c) {
    const std::size_t rank = BYTES_BY_FREQUENCY.find(c);
    return rank == std::string_view::npos ? BYTES_BY_FREQUENCY.size() : rank;
}

/// The place of the rarest byte of `text` in log text (the first of equals),
/// the one at `skip` left out unless it is the only one.
constexpr std::size_t rarest_byte(std::string_view text, std::size_t skip) {
    std::size_t rarest = skip == 0 && text.size() > 1 ? 1 : 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i != skip && byte_rarity(text[i]) > byte_rarity(text[rarest])) rarest = i;
    }
    return rarest;
}

}  // namespace droidtail
