#include "utils/pattern_literal_set.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <span>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "utils/byte_rarity.h"

namespace droidtail {

namespace {

using Literal = LiteralSet::Literal;

/// Sixteen bytes, compared all at once (a GCC and Clang vector type).
using Block = unsigned char __attribute__((vector_size(16)));
/// What comparing two blocks gives: each lane all ones where they are equal.
using Lanes = signed char __attribute__((vector_size(16)));
constexpr std::size_t BLOCK = sizeof(Block);

Block load(const char* bytes) {
    Block block;
    std::memcpy(&block, bytes, BLOCK);
    return block;
}

/// Bit i set where lane i of `lanes` is set.
unsigned lane_bits(Lanes lanes) {
#if defined(__SSE2__)
    return static_cast<unsigned>(_mm_movemask_epi8(std::bit_cast<__m128i>(lanes)));
#else
    unsigned bits = 0;
    for (std::size_t i = 0; i < BLOCK; ++i) bits |= lanes[i] != 0 ? 1u << i : 0u;
    return bits;
#endif
}

/// True when `literal` starts at one of the start positions from `at` set in `bits`.
/// Out of line: seldom called, it would cost the callers' loops their registers.
[[gnu::noinline]] bool starts_at_one(std::string_view text, std::size_t at, unsigned bits, std::string_view literal) {
    for (; bits != 0; bits &= bits - 1) {
        const std::size_t start = at + static_cast<std::size_t>(std::countr_zero(bits));
        if (std::memcmp(text.data() + start, literal.data(), literal.size()) == 0) return true;
    }
    return false;
}

/// True when `text` holds `literal`, sixteen start positions at a time where it has that many.
bool holds_literal(std::string_view text, const Literal& literal) {
    const std::size_t size = literal.text.size();
    if (size == 0 || size > text.size()) return size == 0;
    const std::size_t starts = text.size() - size + 1;  // the positions where it may start
    const char first_byte = literal.text[literal.first];
    if (starts < BLOCK) {
        for (std::size_t at = 0; at < starts; ++at) {
            if (text[at + literal.first] == first_byte && text.compare(at, size, literal.text) == 0) return true;
        }
        return false;
    }
    const Block first = Block{} + static_cast<unsigned char>(first_byte);
    const Block second = Block{} + static_cast<unsigned char>(literal.text[literal.second]);
    for (std::size_t at = 0;; at = std::min(at + BLOCK, starts - BLOCK)) {
        const Lanes both =
            (load(text.data() + at + literal.first) == first) & (load(text.data() + at + literal.second) == second);
        const unsigned bits = lane_bits(both);
        if (bits != 0 && starts_at_one(text, at, bits, literal.text)) return true;
        // The last block ends at the last position, and may test some again.
        if (at + BLOCK == starts) return false;
    }
}

#if defined(__x86_64__)
/// Whether this processor runs the wide form of the test: asked once.
const bool HAS_AVX2 = __builtin_cpu_supports("avx2");

/// True when `text` holds one of `literals`, each of which has at least 32
/// start positions in it, tested on blocks of 32 of them. A literal's test
/// holds its two bytes in registers, and the next one follows on without a call.
[[gnu::target("avx2")]] bool holds_one_wide(std::string_view text, std::span<const Literal> literals) {
    for (const Literal& literal : literals) {
        const std::size_t last_block = text.size() - literal.text.size() - 31;  // ends at the last start position
        const char* const first_bytes_at = text.data() + literal.first;
        const char* const second_bytes_at = text.data() + literal.second;
        const __m256i first_bytes = _mm256_set1_epi8(literal.text[literal.first]);
        const __m256i second_bytes = _mm256_set1_epi8(literal.text[literal.second]);
        // The last block may test some positions again.
        for (std::size_t at = 0;; at = std::min(at + 32, last_block)) {
            const __m256i both = _mm256_and_si256(
                _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(first_bytes_at + at)),
                                  first_bytes),
                _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(second_bytes_at + at)),
                                  second_bytes));
            const auto bits = static_cast<unsigned>(_mm256_movemask_epi8(both));
            if (bits != 0 && starts_at_one(text, at, bits, literal.text)) [[unlikely]] {
                return true;
            }
            if (at == last_block) break;
        }
    }
    return false;
}
#endif

}  // namespace

LiteralSet::Literal::Literal(std::string literal) : text(std::move(literal)) {
    // The two bytes tested at every start position: the rarest in log text, so
    // that few positions go on to a whole comparison.
    const std::size_t rarest = rarest_byte(text, text.size());
    const std::size_t next = rarest_byte(text, rarest);
    first = std::min(rarest, next);
    second = std::max(rarest, next);
}

LiteralSet::LiteralSet(const std::vector<std::string>& literals) {
    for (const std::string& literal : literals) literals_.emplace_back(literal);
    sort_shortest_first();
}

void LiteralSet::add(const LiteralSet& other) {
    literals_.insert(literals_.end(), other.literals_.begin(), other.literals_.end());
    sort_shortest_first();
}

void LiteralSet::sort_shortest_first() {
    std::stable_sort(literals_.begin(), literals_.end(),
                     [](const Literal& a, const Literal& b) { return a.text.size() < b.text.size(); });
}

/// On log text the two rarest bytes of a literal seldom both stand where it
/// does not start: find and memmem, which test a byte or a hashed pair a
/// position, cost several times as much here.
bool LiteralSet::found_in(std::string_view text) const {
    std::size_t narrow = 0;  // the first literal left to the narrow test
#if defined(__x86_64__)
    // The empty literal, held by any text, is left to it too.
    if (HAS_AVX2 && !literals_.empty() && !literals_.front().text.empty()) {
        while (narrow < literals_.size() && literals_[narrow].text.size() + 31 <= text.size()) ++narrow;
        if (narrow > 0 && holds_one_wide(text, std::span(literals_.data(), narrow))) return true;
    }
#endif
    for (std::size_t i = narrow; i < literals_.size(); ++i) {
        if (holds_literal(text, literals_[i])) return true;
    }
    return false;
}

}  // namespace droidtail
