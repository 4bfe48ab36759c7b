#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace droidtail {

/// Hashing that lets a map keyed by std::string be searched with a string_view.
/// Eight bytes a step, inline: the keys (tags, PIDs) are short and looked up on
/// most lines, where the library's byte-wise hash cost more than the lookup.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
        std::uint64_t hash = 0x9E3779B97F4A7C15ull ^ text.size();
        const char* at = text.data();
        std::size_t left = text.size();
        for (; left >= 8; at += 8, left -= 8) {
            std::uint64_t word;
            std::memcpy(&word, at, sizeof word);
            hash = (hash ^ word) * 0xFF51AFD7ED558CCDull;
            hash ^= hash >> 32;
        }
        std::uint64_t tail = 0;
        for (std::size_t i = 0; i < left; ++i) tail |= std::uint64_t{static_cast<unsigned char>(at[i])} << (8 * i);
        hash = (hash ^ tail) * 0xC4CEB9FE1A85EC53ull;
        return static_cast<std::size_t>(hash ^ (hash >> 29));
    }
};

/// Appends `bytes` decoded as UTF-8 to `out`, each maximal invalid subsequence
/// replaced by one U+FFFD (the usual "replace" practice).
void append_utf8_lossy(std::string& out, std::string_view bytes);
std::string decode_utf8_lossy(std::string_view bytes);
/// `bytes` itself when it is valid UTF-8 (nearly every log line), else its
/// decoded form, built in `scratch`.
std::string_view decode_utf8_view(std::string_view bytes, std::string& scratch);

/// strip_unicode_space for text whose ends, once ASCII spaces are off, are not both visible ASCII.
std::string_view strip_unicode_space_at_ends(std::string_view text);

/// The words with `separator` between each two.
std::string join(const std::vector<std::string>& words, std::string_view separator);

/// `text` without Unicode white space (White_Space property) at either end.
inline std::string_view strip_unicode_space(std::string_view text) {
    // Nearly every line and unpadded tag starts and ends with a visible ASCII
    // character: settled first, inline, so that such text pays for no test of
    // white space.
    const auto ink = [](char c) { return c > 0x20 && c < 0x7F; };
    if (!text.empty() && ink(text.front()) && ink(text.back())) return text;
    const auto ascii_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && ascii_space(text.back())) text.remove_suffix(1);
    while (!text.empty() && ascii_space(text.front())) text.remove_prefix(1);
    if (text.empty() || (ink(text.front()) && ink(text.back()))) return text;
    return strip_unicode_space_at_ends(text);
}

/// Number of code points of valid UTF-8 text.
std::size_t count_code_points(std::string_view text);

/// Byte offset of the code point at index `n` (or text.size() when there are fewer).
std::size_t code_point_offset(std::string_view text, std::size_t n);

/// Length in bytes of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
inline std::size_t utf8_sequence_length(unsigned char lead) {
    if (lead < 0xC0) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

/// Terminal cells of the character at `pos` of UTF-8 text, and `pos` moved past
/// it: a wide character 2, a combining mark or other zero-width character 0,
/// anything else 1 (every ASCII byte, controls too: they are shown as pictures).
inline std::size_t char_width_at(std::string_view text, std::size_t& pos);

/// Terminal cells of UTF-8 text, as char_width_at counts them.
std::size_t display_width(std::string_view text);

/// True when `text` holds a control character other than a tab, outside an SGR
/// sequence (ESC "[" digits and ";" "m"): one that must not reach a terminal.
/// With `keep_sgr` off every ESC counts, SGR or not.
bool has_unsafe_controls(std::string_view text, bool keep_sgr = true);

/// Whether every byte of `text` is printable ASCII (0x20 to 0x7E) or a tab.
bool is_printable_with_tabs(std::string_view text);

/// Appends `text` with every control character but the tab and the SGR
/// sequences made visible: C0 controls and DEL as their Unicode Control
/// Pictures (ESC as U+241B), C1 controls as U+FFFD. One character each.
/// With `keep_sgr` off SGR sequences are made visible too.
void append_visible_controls(std::string& out, std::string_view text, bool keep_sgr = true);

/// `text` fitted to a column of `width` terminal cells: when wider, cut to the
/// characters that fit in width-1 cells (never half a wide one) and "…"; then
/// padded with spaces to the width on the right (or on the left when `right_justify`).
void append_fitted(std::string& out, std::string_view text, int width, bool right_justify = false);

/// The cell widths of code points by blocks of 256, looked up in utf8proc on
/// a block's first use (null before). In the header so that char_width_at,
/// which runs for every character of non-ASCII text, costs no call.
namespace width_table {
inline constexpr std::uint32_t BLOCK_SIZE = 256;
inline constexpr std::uint32_t BLOCK_COUNT = 0x110000 / BLOCK_SIZE;
extern const std::uint8_t* blocks[BLOCK_COUNT];
/// Looks block `block` up, keeps it in `blocks` and returns it.
const std::uint8_t* fill(std::uint32_t block);
}  // namespace width_table

/// Cells of a code point above ASCII.
inline std::size_t code_point_width(std::uint32_t cp) {
    // Below U+0300 (Latin-1, Latin Extended and the C1 controls, which are
    // shown as U+FFFD) every character is one cell; beyond Unicode there are
    // only bytes of broken text.
    if (cp < 0x300 || cp >= 0x110000) return 1;
    const std::uint8_t* block = width_table::blocks[cp / width_table::BLOCK_SIZE];
    if (!block) [[unlikely]]
        block = width_table::fill(cp / width_table::BLOCK_SIZE);
    return block[cp % width_table::BLOCK_SIZE];
}

/// Cells of the character at `pos` when it is a four-byte one or a byte of
/// broken text, and `pos` moved past it.
std::size_t rare_char_width_at(std::string_view text, std::size_t& pos);

inline std::size_t char_width_at(std::string_view text, std::size_t& pos) {
    // Nearly all log text is ASCII: only other characters pay for the lookup.
    const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(text[i])); };
    const std::uint32_t lead = byte(pos);
    if (lead < 0x80) {
        ++pos;
        return 1;
    }
    if (lead >= 0xC0 && lead < 0xE0 && pos + 1 < text.size()) {
        const std::uint32_t cp = ((lead & 0x1F) << 6) | (byte(pos + 1) & 0x3F);
        pos += 2;
        return code_point_width(cp);
    }
    if (lead >= 0xE0 && lead < 0xF0 && pos + 2 < text.size()) {
        const std::uint32_t cp = ((lead & 0x0F) << 12) | ((byte(pos + 1) & 0x3F) << 6) | (byte(pos + 2) & 0x3F);
        pos += 3;
        return code_point_width(cp);
    }
    return rare_char_width_at(text, pos);
}

}  // namespace droidtail
