#include "utils/text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include <utf8proc.h>

#include "utils/sgr.h"

namespace droidtail {

namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

/// Length of the valid sequence at `pos`, or 0 with `invalid_length` set to the
/// maximal subpart that must be replaced by one U+FFFD.
std::size_t valid_sequence_at(std::string_view s, std::size_t pos, std::size_t& invalid_length) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(pos);
    std::size_t need;
    unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        invalid_length = 1;
        return 0;
    }
    std::size_t i = 1;
    for (; i < need; ++i) {
        if (pos + i >= s.size()) break;
        const unsigned char b = byte(pos + i);
        const bool ok = i == 1 ? (b >= low && b <= high) : is_continuation(b);
        if (!ok) break;
    }
    if (i == need) return need;
    invalid_length = i;
    return 0;
}

/// Decodes the code point at `pos` of valid UTF-8 and advances `pos`.
std::uint32_t next_code_point(std::string_view s, std::size_t& pos) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    const std::size_t len = utf8_sequence_length(b0);
    if (len == 1 || pos + len > s.size()) {
        ++pos;
        return b0;
    }
    std::uint32_t cp = b0 & (0x7F >> len);
    for (std::size_t i = 1; i < len; ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[pos + i]) & 0x3F);
    pos += len;
    return cp;
}

bool is_unicode_space(std::uint32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

/// Length of the SGR sequence at `pos`, or 0 when none starts there.
std::size_t sgr_length_at(std::string_view s, std::size_t pos) {
    const std::size_t end = sgr_end_at(s, pos);
    return end == std::string_view::npos ? 0 : end - pos;
}

bool is_c0_or_del(unsigned char byte) { return (byte < 0x20 && byte != '\t') || byte == 0x7F; }

// Sixteen bytes at a time, through the compiler's vector types (SSE2 on
// x86-64, NEON on ARM): most log text is plain ASCII, and a byte loop over
// every line costs more than rendering it.
using Block = unsigned char __attribute__((vector_size(16)));
constexpr std::size_t BLOCK = sizeof(Block);
constexpr std::uint64_t ONES = 0x0101010101010101ull;

constexpr std::uint64_t HIGHS = ONES << 7;

std::uint64_t load_word(const char* data) {
    std::uint64_t word;
    std::memcpy(&word, data, sizeof word);
    return word;
}

Block load_block(const char* data) {
    Block block;
    std::memcpy(&block, data, BLOCK);
    return block;
}

/// The two halves of a lane mask (each lane 0 or all ones).
template <typename Mask>
std::array<std::uint64_t, 2> halves_of(Mask mask) {
    static_assert(sizeof(Mask) == BLOCK);
    std::array<std::uint64_t, 2> halves;
    std::memcpy(halves.data(), &mask, BLOCK);
    return halves;
}

/// Whether any lane of a comparison holds.
template <typename Mask>
bool any_lane(Mask mask) {
    const auto halves = halves_of(mask);
    return (halves[0] | halves[1]) != 0;
}

/// How many lanes of a comparison hold.
template <typename Mask>
std::size_t count_lanes(Mask mask) {
    const auto halves = halves_of(mask);
    // One per set lane at the bottom of its byte; the multiply sums the bytes.
    return static_cast<std::size_t>((((halves[0] & ONES) * ONES) >> 56) + (((halves[1] & ONES) * ONES) >> 56));
}

/// Index of the first byte at or after `pos` that is below 0x20 but a tab, DEL
/// or 0xC2 (the lead byte of every C1 control), or text.size() when there is
/// none. A tab is never unsafe: stepping over it keeps a stack frame's line to one pass.
std::size_t next_control_candidate(std::string_view text, std::size_t pos) {
    for (; pos + BLOCK <= text.size(); pos += BLOCK) {
        const Block block = load_block(text.data() + pos);
        if (any_lane(((block < 0x20) & (block != '\t')) | (block == 0x7F) | (block == 0xC2))) break;
    }
    for (; pos < text.size(); ++pos) {
        const auto byte = static_cast<unsigned char>(text[pos]);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F || byte == 0xC2) return pos;
    }
    return text.size();
}

/// Index of the first byte at or after `pos` with its high bit set, or bytes.size().
std::size_t next_non_ascii(std::string_view bytes, std::size_t pos) {
    while (pos + BLOCK <= bytes.size() && !any_lane(load_block(bytes.data() + pos) >= 0x80)) pos += BLOCK;
    if (pos + 8 <= bytes.size() && (load_word(bytes.data() + pos) & HIGHS) == 0) pos += 8;
    while (pos < bytes.size() && static_cast<unsigned char>(bytes[pos]) < 0x80) ++pos;
    return pos;
}

bool is_c1_at(std::string_view s, std::size_t pos) {
    return static_cast<unsigned char>(s[pos]) == 0xC2 && pos + 1 < s.size() &&
           static_cast<unsigned char>(s[pos + 1]) >= 0x80 && static_cast<unsigned char>(s[pos + 1]) <= 0x9F;
}

}  // namespace

bool is_printable_with_tabs(std::string_view text) {
    std::size_t pos = 0;
    for (; pos + BLOCK <= text.size(); pos += BLOCK) {
        const Block block = load_block(text.data() + pos);
        if (any_lane(((block < 0x20) & (block != '\t')) | (block > 0x7E))) return false;
    }
    for (; pos < text.size(); ++pos) {
        const auto byte = static_cast<unsigned char>(text[pos]);
        if ((byte < 0x20 && byte != '\t') || byte > 0x7E) return false;
    }
    return true;
}

bool has_unsafe_controls(std::string_view text, bool keep_sgr) {
    for (std::size_t i = next_control_candidate(text, 0); i < text.size(); i = next_control_candidate(text, i + 1)) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == 0x1B) {
            const std::size_t sgr = keep_sgr ? sgr_length_at(text, i) : 0;
            if (!sgr) return true;
            i += sgr - 1;
        } else if (is_c0_or_del(byte) || is_c1_at(text, i)) {
            return true;
        }
    }
    return false;
}

void append_visible_controls(std::string& out, std::string_view text, bool keep_sgr) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const std::size_t sgr = byte == 0x1B && keep_sgr ? sgr_length_at(text, i) : 0;
        if (sgr) {
            out.append(text.data() + i, sgr);
            i += sgr - 1;
        } else if (byte == 0x7F) {
            out += "\xE2\x90\xA1";  // U+2421 SYMBOL FOR DELETE
        } else if (is_c0_or_del(byte)) {
            out += "\xE2\x90";  // U+2400 + the code: the control pictures block
            out += static_cast<char>(0x80 + byte);
        } else if (is_c1_at(text, i)) {
            out += REPLACEMENT;
            ++i;
        } else {
            out += static_cast<char>(byte);
        }
    }
}

void append_utf8_lossy(std::string& out, std::string_view bytes) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        // Copy the ASCII run in one go: it is nearly all of a log.
        const std::size_t run = next_non_ascii(bytes, pos);
        out.append(bytes.data() + pos, run - pos);
        pos = run;
        if (pos >= bytes.size()) break;
        std::size_t invalid_length = 0;
        const std::size_t valid = valid_sequence_at(bytes, pos, invalid_length);
        if (valid) {
            out.append(bytes.data() + pos, valid);
            pos += valid;
        } else {
            out += REPLACEMENT;
            pos += invalid_length;
        }
    }
}

std::string_view decode_utf8_view(std::string_view bytes, std::string& scratch) {
    for (std::size_t pos = next_non_ascii(bytes, 0); pos < bytes.size(); pos = next_non_ascii(bytes, pos)) {
        std::size_t invalid_length = 0;
        const std::size_t valid = valid_sequence_at(bytes, pos, invalid_length);
        if (!valid) {
            scratch.clear();
            append_utf8_lossy(scratch, bytes);
            return scratch;
        }
        pos += valid;
    }
    return bytes;
}

std::string decode_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    append_utf8_lossy(out, bytes);
    return out;
}

std::string_view strip_unicode_space_at_ends(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        if (!is_unicode_space(next_code_point(text, next))) break;
        begin = next;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && is_continuation(static_cast<unsigned char>(text[start]))) --start;
        std::size_t probe = start;
        if (!is_unicode_space(next_code_point(text, probe))) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::size_t count_code_points(std::string_view text) {
    // Every byte but the continuation bytes (10xxxxxx) starts a code point.
    std::size_t continuations = 0;
    std::size_t pos = 0;
    for (; pos + BLOCK <= text.size(); pos += BLOCK) {
        continuations += count_lanes((load_block(text.data() + pos) & 0xC0) == 0x80);
    }
    if (pos + 8 <= text.size()) {
        const std::uint64_t word = load_word(text.data() + pos);
        const std::uint64_t marks = (word & ~(word << 1) & HIGHS) >> 7;  // bit 0 of each continuation byte
        continuations += static_cast<std::size_t>((marks * ONES) >> 56);
        pos += 8;
    }
    for (; pos < text.size(); ++pos) continuations += is_continuation(static_cast<unsigned char>(text[pos]));
    return text.size() - continuations;
}

std::size_t code_point_offset(std::string_view text, std::size_t n) {
    std::size_t pos = 0;
    while (n > 0 && pos < text.size()) {
        pos += utf8_sequence_length(static_cast<unsigned char>(text[pos]));
        --n;
    }
    return pos < text.size() ? pos : text.size();
}

namespace {

constexpr std::array<std::uint8_t, width_table::BLOCK_SIZE> ALL_ONE_CELL = [] {
    std::array<std::uint8_t, width_table::BLOCK_SIZE> widths{};
    for (auto& width : widths) width = 1;
    return widths;
}();

}  // namespace

namespace width_table {

const std::uint8_t* blocks[BLOCK_COUNT];

const std::uint8_t* fill(std::uint32_t block) {
    // Blocks of one-cell characters share one table, the others take 256
    // bytes each: at most 1.1 MiB for all of Unicode, a few KiB for a log.
    std::array<std::uint8_t, BLOCK_SIZE> widths;
    for (std::uint32_t i = 0; i < BLOCK_SIZE; ++i) {
        const int width = utf8proc_charwidth(static_cast<utf8proc_int32_t>(block * BLOCK_SIZE + i));
        widths[i] = static_cast<std::uint8_t>(width <= 0 ? 0 : width >= 2 ? 2 : 1);
    }
    if (widths == ALL_ONE_CELL) return blocks[block] = ALL_ONE_CELL.data();
    auto* kept = new std::uint8_t[BLOCK_SIZE];  // kept for the life of the process
    std::copy(widths.begin(), widths.end(), kept);
    return blocks[block] = kept;
}

}  // namespace width_table

std::size_t rare_char_width_at(std::string_view text, std::size_t& pos) {
    return code_point_width(next_code_point(text, pos));
}

std::size_t display_width(std::string_view text) {
    std::size_t pos = next_non_ascii(text, 0);
    std::size_t cells = pos;
    // Text with other characters mixes them with short ASCII runs (spaces,
    // digits, punctuation): a byte loop, eight ASCII bytes at a time where it can.
    while (pos < text.size()) {
        if (pos + 8 <= text.size() && (load_word(text.data() + pos) & HIGHS) == 0) {
            pos += 8;
            cells += 8;
        } else if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            ++cells;
        } else {
            cells += char_width_at(text, pos);
        }
    }
    return cells;
}

void append_fitted(std::string& out, std::string_view text, int width, bool right_justify) {
    if (width < 1) return;
    const auto columns = static_cast<std::size_t>(width);
    std::size_t cells = display_width(text);
    std::string_view shown = text;
    bool cut = false;
    if (cells > columns) {
        const std::size_t room = columns - 1;  // one cell for the "…"
        std::size_t end = 0;
        std::size_t kept = 0;
        if (cells == text.size()) {
            // ASCII (any other character takes fewer cells than bytes): a byte is a cell.
            end = kept = room;
        } else {
            // Characters while they fit; a zero-width one stays with the one before it.
            while (end < text.size()) {
                std::size_t next = end;
                const std::size_t w = char_width_at(text, next);
                if (kept + w > room) break;
                kept += w;
                end = next;
            }
        }
        shown = text.substr(0, end);
        cells = kept + 1;
        cut = true;
    }
    constexpr std::string_view ELLIPSIS = "\xE2\x80\xA6";
    const std::size_t padding = columns - cells;
    // Sized once and copied in: a tag is fitted on most lines.
    const std::size_t start = out.size();
    out.resize(start + padding + shown.size() + (cut ? ELLIPSIS.size() : 0));
    char* at = out.data() + start;
    if (right_justify) at = std::fill_n(at, padding, ' ');
    at = std::copy(shown.begin(), shown.end(), at);
    if (cut) at = std::copy(ELLIPSIS.begin(), ELLIPSIS.end(), at);
    if (!right_justify) std::fill_n(at, padding, ' ');
}

std::string join(const std::vector<std::string>& words, std::string_view separator) {
    std::string joined;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i) joined += separator;
        joined += words[i];
    }
    return joined;
}

}  // namespace droidtail
