#include "utils/line_scan.h"

#include <algorithm>
#include <bit>

#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace droidtail {

namespace {

bool is_plain_byte(unsigned char byte) { return byte >= 0x20 && byte <= 0x7E; }

/// The facts of bytes [pos, size) one at a time, added to `facts`.
void scan_bytes(std::string_view line, std::size_t pos, LineFacts& facts) {
    for (; pos < line.size(); ++pos) {
        const auto byte = static_cast<unsigned char>(line[pos]);
        if (!is_plain_byte(byte)) facts.plain = false;
        if (pos + 1 < line.size()) {
            const char next = line[pos + 1];
            if (byte == 'S' && next == 't') facts.may_start = true;
            if (byte == 'G' && next == 'e') facts.may_hold_native_tags = true;
        }
    }
}

}  // namespace

LineFacts scan_line(std::string_view line) {
    LineFacts facts{true, false, false};
    std::size_t pos = 0;
#if defined(__SSE2__)
    // A byte is plain when byte + 1, as a signed byte, is 0x21 or more: 0x20..0x7E
    // become 0x21..0x7F, controls stay below 0x21, DEL and every byte from 0x80 wrap negative.
    const __m128i one = _mm_set1_epi8(1);
    const __m128i below = _mm_set1_epi8(0x21);
    const __m128i capital_s = _mm_set1_epi8('S'), small_t = _mm_set1_epi8('t');
    const __m128i capital_g = _mm_set1_epi8('G'), small_e = _mm_set1_epi8('e');
    __m128i odd = _mm_setzero_si128();
    __m128i pairs = _mm_setzero_si128();
    // `with_next` also checks the byte after the block, for the final block.
    const auto scan_block = [&](std::size_t at, bool with_next) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + at));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + at + 1));
        odd = _mm_or_si128(odd, _mm_cmpgt_epi8(below, _mm_add_epi8(here, one)));
        if (with_next) odd = _mm_or_si128(odd, _mm_cmpgt_epi8(below, _mm_add_epi8(next, one)));
        pairs = _mm_or_si128(
            pairs, _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(here, capital_s), _mm_cmpeq_epi8(next, small_t)),
                                _mm_and_si128(_mm_cmpeq_epi8(here, capital_g), _mm_cmpeq_epi8(next, small_e))));
    };
    if (line.size() >= 17) {
        // The second load reads one byte ahead, so it stays inside the line; the
        // last block overlaps the one before it instead of a byte loop.
        for (; pos + 17 <= line.size(); pos += 16) scan_block(pos, false);
        scan_block(line.size() - 17, true);
        pos = line.size();
    }
    if (_mm_movemask_epi8(odd) != 0) facts.plain = false;
    if (_mm_movemask_epi8(pairs) != 0) {
        // Which of the two pairs: settled once, for the rare line that has one.
        facts.may_start = true;
        facts.may_hold_native_tags = true;
    }
#endif
    scan_bytes(line, pos, facts);
    return facts;
}

#if defined(__x86_64__)
// The same tests as the narrow form, on blocks twice as wide.
[[gnu::target("avx2")]] std::size_t scan_to_line_end_wide(std::string_view bytes, bool cr_ends_line, LineFacts& facts) {
    const __m256i one = _mm256_set1_epi8(1);
    const __m256i space = _mm256_set1_epi8(0x20);
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i other_end = cr_ends_line ? _mm256_set1_epi8('\r') : lf;
    const __m256i capital_s = _mm256_set1_epi8('S'), small_t = _mm256_set1_epi8('t');
    const __m256i capital_g = _mm256_set1_epi8('G'), small_e = _mm256_set1_epi8('e');
    __m256i starts = _mm256_setzero_si256();
    __m256i tags = _mm256_setzero_si256();
    std::uint32_t odd_bits = 0, start_bits = 0, tag_bits = 0;
    std::uint32_t ends = 0;
    std::size_t at = 0;
    for (;; at += 32) {
        const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes.data() + at));
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes.data() + at + 1));
        const __m256i start_pairs =
            _mm256_and_si256(_mm256_cmpeq_epi8(here, capital_s), _mm256_cmpeq_epi8(next, small_t));
        const __m256i tag_pairs =
            _mm256_and_si256(_mm256_cmpeq_epi8(here, capital_g), _mm256_cmpeq_epi8(next, small_e));
        const auto plain =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(_mm256_add_epi8(here, one), space)));
        if (plain == 0xFFFFFFFFu) {
            starts = _mm256_or_si256(starts, start_pairs);
            tags = _mm256_or_si256(tags, tag_pairs);
            continue;
        }
        ends = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(here, lf), _mm256_cmpeq_epi8(here, other_end))));
        const std::uint32_t in_line = (ends & (0u - ends)) - 1;
        odd_bits |= ~plain & in_line;
        start_bits |= static_cast<std::uint32_t>(_mm256_movemask_epi8(start_pairs)) & in_line;
        tag_bits |= static_cast<std::uint32_t>(_mm256_movemask_epi8(tag_pairs)) & in_line;
        if (ends != 0) break;
    }
    facts.plain = odd_bits == 0;
    facts.may_start = (start_bits | static_cast<std::uint32_t>(_mm256_movemask_epi8(starts))) != 0;
    facts.may_hold_native_tags = (tag_bits | static_cast<std::uint32_t>(_mm256_movemask_epi8(tags))) != 0;
    return at + static_cast<std::size_t>(std::countr_zero(ends));
}

namespace {

/// Whether this processor runs the wide form: asked once.
const bool HAS_AVX2 = __builtin_cpu_supports("avx2");

}  // namespace

bool wide_line_scan_runs_here() { return HAS_AVX2; }

std::size_t scan_to_line_end(std::string_view bytes, bool cr_ends_line, LineFacts& facts) {
    return HAS_AVX2 ? scan_to_line_end_wide(bytes, cr_ends_line, facts)
                    : scan_to_line_end_narrow(bytes, cr_ends_line, facts);
}
#else
bool wide_line_scan_runs_here() { return false; }

std::size_t scan_to_line_end_wide(std::string_view bytes, bool cr_ends_line, LineFacts& facts) {
    return scan_to_line_end_narrow(bytes, cr_ends_line, facts);
}

std::size_t scan_to_line_end(std::string_view bytes, bool cr_ends_line, LineFacts& facts) {
    return scan_to_line_end_narrow(bytes, cr_ends_line, facts);
}
#endif

std::size_t scan_to_line_end_narrow(std::string_view bytes, bool cr_ends_line, LineFacts& facts) {
#if defined(__SSE2__)
    // As in scan_line: a byte is plain when byte + 1, as a signed byte, is 0x21 or more.
    const __m128i one = _mm_set1_epi8(1);
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i other_end = cr_ends_line ? _mm_set1_epi8('\r') : lf;
    const __m128i capital_s = _mm_set1_epi8('S'), small_t = _mm_set1_epi8('t');
    const __m128i capital_g = _mm_set1_epi8('G'), small_e = _mm_set1_epi8('e');
    // The pairs of the blocks with no line end, gathered without a mask.
    __m128i starts = _mm_setzero_si128();
    __m128i tags = _mm_setzero_si128();
    // Bit i is the byte at i of a block, masked to the bytes before the line end.
    unsigned odd_bits = 0, start_bits = 0, tag_bits = 0;
    unsigned ends = 0;
    std::size_t at = 0;
    // The LF after the bytes ends the last line, so no block needs to know where they end.
    for (;; at += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + at));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + at + 1));
        const __m128i start_pairs = _mm_and_si128(_mm_cmpeq_epi8(here, capital_s), _mm_cmpeq_epi8(next, small_t));
        const __m128i tag_pairs = _mm_and_si128(_mm_cmpeq_epi8(here, capital_g), _mm_cmpeq_epi8(next, small_e));
        const auto plain = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(_mm_add_epi8(here, one), space)));
        // Every line end is a byte that is not plain: a plain block is wholly in
        // the line, and a pair at its last byte too (a line end is no 't' or 'e').
        if (plain == 0xFFFF) {
            starts = _mm_or_si128(starts, start_pairs);
            tags = _mm_or_si128(tags, tag_pairs);
            continue;
        }
        ends = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(here, lf), _mm_cmpeq_epi8(here, other_end))));
        const unsigned in_line = (ends & (0u - ends)) - 1;  // the bits below the first end; all without one
        odd_bits |= (plain ^ 0xFFFF) & in_line;
        start_bits |= static_cast<unsigned>(_mm_movemask_epi8(start_pairs)) & in_line;
        tag_bits |= static_cast<unsigned>(_mm_movemask_epi8(tag_pairs)) & in_line;
        if (ends != 0) break;
    }
    facts.plain = odd_bits == 0;
    facts.may_start = (start_bits | static_cast<unsigned>(_mm_movemask_epi8(starts))) != 0;
    facts.may_hold_native_tags = (tag_bits | static_cast<unsigned>(_mm_movemask_epi8(tags))) != 0;
    return at + static_cast<std::size_t>(std::countr_zero(ends));
#else
    const auto is_end = [&](char c) { return c == '\n' || (cr_ends_line && c == '\r'); };
    const auto length = static_cast<std::size_t>(std::find_if(bytes.begin(), bytes.end(), is_end) - bytes.begin());
    facts = LineFacts{true, false, false};
    scan_bytes(bytes.substr(0, length), 0, facts);
    return length;
#endif
}

}  // namespace droidtail
