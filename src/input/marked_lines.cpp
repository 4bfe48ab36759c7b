#include "input/marked_lines.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "utils/line_scan.h"

namespace droidtail {

namespace {

constexpr std::size_t BLOCK = 1u << 20;
/// What a block's visit returns when `visit` asked to stop.
constexpr std::size_t STOPPED = SIZE_MAX;

bool is_line_end(char c) { return c == '\n' || c == '\r'; }

/// The line ends in `bytes`: every LF, and every CR that no LF follows (a CR
/// LF is one end). `next` is the byte after them, or LF when there is none.
std::size_t count_line_ends(std::string_view bytes, char next) {
    std::size_t count = 0;
    // Lines are short and memchr is fast: one call a line.
    for (const char* at = bytes.data(); (at = static_cast<const char*>(std::memchr(
                                             at, '\n', static_cast<std::size_t>(bytes.data() + bytes.size() - at))));
         ++at) {
        ++count;
    }
    // CRs are rare: each is looked at on its own.
    for (std::size_t cr = bytes.find('\r'); cr != std::string_view::npos; cr = bytes.find('\r', cr + 1)) {
        count += (cr + 1 < bytes.size() ? bytes[cr + 1] : next) != '\n';
    }
    return count;
}

/// Where the line that holds `pos` ends: its first LF or CR.
std::size_t line_end(std::string_view block, std::size_t pos) {
    std::size_t end = block.find('\n', pos);
    if (end == std::string_view::npos) end = block.size();
    const std::size_t cr = block.substr(0, end).find('\r', pos);
    return cr == std::string_view::npos ? end : cr;
}

/// Where the line holding `pos` starts.
std::size_t line_start(std::string_view block, std::size_t pos) {
    while (pos > 0 && !is_line_end(block[pos - 1])) --pos;
    return pos;
}

/// How much of `buffer` holds whole lines: up to its last line end, a CR at its
/// very end left out (an LF may follow in the next read), everything at the end of input.
std::size_t whole_lines(std::string_view buffer, bool at_end) {
    if (at_end) return buffer.size();
    std::size_t end = buffer.size();
    while (end > 0 && !is_line_end(buffer[end - 1])) --end;
    if (end == buffer.size() && end > 0 && buffer[end - 1] == '\r') --end;
    return end;
}

/// How rare a byte is in log text, higher is rarer: capitals and most
/// punctuation rarest, then lowercase letters by their frequency in English.
int rarity(char c) {
    constexpr std::string_view BY_FREQUENCY = "etaoinsrhldcumfpgwybvkxjqz";
    if (c >= 'a' && c <= 'z') return 40 + static_cast<int>(BY_FREQUENCY.find(c));
    if (c >= '0' && c <= '9') return 30;
    if (c == ' ' || c == '.' || c == ':' || c == '/' || c == '=' || c == ',') return 0;
    return 100;
}

/// A marker searched by its rarest byte: memchr stops at few places then.
struct Marker {
    explicit Marker(std::string_view text) : text(text) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (rarity(text[i]) > rarity(text[anchor])) anchor = i;
        }
    }
    /// Where `text` is in `block` at or after `from`.
    std::size_t find(std::string_view block, std::size_t from) const {
        if (text.empty() || block.size() < text.size()) return std::string_view::npos;
        const char* const last = block.data() + block.size() - text.size() + anchor;
        for (const char* at = block.data() + from + anchor; at <= last; ++at) {
            at = static_cast<const char*>(std::memchr(at, text[anchor], static_cast<std::size_t>(last - at) + 1));
            if (!at) break;
            if (std::memcmp(at - anchor, text.data(), text.size()) == 0) {
                return static_cast<std::size_t>(at - anchor - block.data());
            }
        }
        return std::string_view::npos;
    }
    std::string_view text;
    std::size_t anchor = 0;
};

/// The block's lines that hold a marker, from `first_index` on, but for its
/// first with `mid_line` (the rest of a line too long to look at); returns the
/// index after the block.
std::size_t visit_block(std::string_view block, char next, std::size_t first_index, bool mid_line,
                        std::span<const Marker> markers,
                        const std::function<bool(std::size_t, std::string_view)>& visit) {
    std::vector<std::size_t> starts;
    for (const Marker& marker : markers) {
        for (std::size_t pos = marker.find(block, 0); pos != std::string_view::npos; pos = marker.find(block, pos)) {
            starts.push_back(line_start(block, pos));
            // The rest of this line is settled: go on from its end.
            pos = line_end(block, pos);
            if (pos == block.size()) break;
        }
    }
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    std::size_t index = first_index;
    std::size_t counted = 0;
    for (const std::size_t start : starts) {
        index += count_line_ends(block.substr(counted, start - counted), block[start]);
        counted = start;
        const std::string_view line = block.substr(start, line_end(block, start) - start);
        if (line.size() <= MAX_MARKED_LINE && !(mid_line && start == 0) && !visit(index, line)) return STOPPED;
    }
    return index + count_line_ends(block.substr(counted), next);
}

#if defined(__x86_64__)
/// visit_block thirty-two bytes a step where the processor has AVX2: each
/// marker's first and rarest bytes are compared at every position at once, the
/// line ends counted from the same loads, and only the few places where both
/// match are compared whole. Reads up to READ_AHEAD bytes past the block.
[[gnu::target("avx2,popcnt")]] std::size_t visit_block_wide(
    std::string_view block, std::size_t first_index, bool mid_line, std::span<const Marker> markers,
    const std::function<bool(std::size_t, std::string_view)>& visit) {
    const char* const data = block.data();
    const std::size_t size = block.size();
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i cr = _mm256_set1_epi8('\r');
    // Each marker's first and second bytes, broadcast once.
    constexpr std::size_t MOST = 16;
    __m256i firsts[MOST];
    __m256i lasts[MOST];
    std::size_t tails[MOST];
    const std::size_t count = std::min(markers.size(), MOST);
    for (std::size_t m = 0; m < count; ++m) {
        firsts[m] = _mm256_set1_epi8(markers[m].text.front());
        // The second byte compared is the marker's rarest (its last when that is its first).
        const std::size_t second = markers[m].anchor != 0 ? markers[m].anchor : markers[m].text.size() - 1;
        lasts[m] = _mm256_set1_epi8(markers[m].text[second]);
        tails[m] = second;
    }
    std::size_t index = first_index;
    std::size_t last_start = std::string_view::npos;
    for (std::size_t at = 0; at < size; at += 32) {
        const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at + 1));
        // A line ends at an LF, and at a CR that no LF follows.
        const __m256i ends =
            _mm256_or_si256(_mm256_cmpeq_epi8(chunk, lf),
                            _mm256_andnot_si256(_mm256_cmpeq_epi8(next, lf), _mm256_cmpeq_epi8(chunk, cr)));
        const std::uint32_t in_block = size - at >= 32 ? 0xFFFFFFFFu : (1u << (size - at)) - 1;
        const std::uint32_t end_bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(ends)) & in_block;
        // First and rarest bytes of some marker in place: the few places left are compared whole.
        __m256i matches = _mm256_setzero_si256();
        for (std::size_t m = 0; m < count; ++m) {
            const __m256i tail = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at + tails[m]));
            matches = _mm256_or_si256(
                matches, _mm256_and_si256(_mm256_cmpeq_epi8(chunk, firsts[m]), _mm256_cmpeq_epi8(tail, lasts[m])));
        }
        for (auto candidates = static_cast<std::uint32_t>(_mm256_movemask_epi8(matches)) & in_block; candidates != 0;
             candidates &= candidates - 1) {
            const std::size_t pos = at + static_cast<std::size_t>(__builtin_ctz(candidates));
            const bool marked = std::any_of(markers.begin(), markers.end(), [&](const Marker& marker) {
                return pos + marker.text.size() <= size &&
                       std::memcmp(data + pos, marker.text.data(), marker.text.size()) == 0;
            });
            if (!marked) continue;
            const std::size_t start = line_start(block, pos);
            if (start == last_start || (mid_line && start == 0)) continue;
            last_start = start;
            const std::uint32_t before = end_bits & ((1u << (pos - at)) - 1);
            const std::string_view line = block.substr(start, line_end(block, start) - start);
            const std::size_t line_index = index + static_cast<std::size_t>(_mm_popcnt_u32(before));
            if (line.size() <= MAX_MARKED_LINE && !visit(line_index, line)) return STOPPED;
        }
        index += static_cast<std::size_t>(_mm_popcnt_u32(end_bits));
    }
    return index;
}
#endif

}  // namespace

void for_each_marked_line(ByteSource& source, std::span<const std::string_view> markers,
                          const std::function<bool(std::size_t index, std::string_view line)>& visit) {
    for_each_marked_line(source, markers, visit, wide_line_scan_runs_here());
}

void for_each_marked_line(ByteSource& source, std::span<const std::string_view> markers,
                          const std::function<bool(std::size_t index, std::string_view line)>& visit, bool wide) {
    std::vector<Marker> searched;
    for (const std::string_view marker : markers) {
        if (!marker.empty()) searched.emplace_back(marker);
    }
    std::size_t longest = 0;
    for (const Marker& marker : searched) longest = std::max(longest, marker.text.size());
    // Room for a whole line as long as any looked at, a block after it, and
    // what the wide search reads past a block.
    std::vector<char> buffer(MAX_MARKED_LINE + BLOCK + longest + 64);
    const std::size_t room = MAX_MARKED_LINE + BLOCK;
    std::size_t size = 0;
    std::size_t index = 0;
    bool at_end = false;
    bool mid_line = false;
    while (!at_end) {
        const std::size_t got = source.read(buffer.data() + size, room - size);
        size += got;
        at_end = got == 0;
        const std::string_view bytes(buffer.data(), size);
        std::size_t whole = whole_lines(bytes, at_end);
        // A line longer than any looked at is counted, not kept: only its end matters.
        const bool cut = whole == 0 && size == room;
        if (cut) whole = size;
        if (whole == 0) continue;
        const char next = whole < size ? bytes[whole] : '\n';
        const std::string_view block = bytes.substr(0, whole);
#if defined(__x86_64__)
        // The wide search takes so many markers at once: a run follows a few packages.
        if (wide && searched.size() <= 16) {
            index = visit_block_wide(block, index, mid_line, searched, visit);
        } else {
            index = visit_block(block, next, index, mid_line, searched, visit);
        }
#else
        index = visit_block(block, next, index, mid_line, searched, visit);
#endif
        if (index == STOPPED) return;
        mid_line = cut || (mid_line && line_end(bytes, 0) == whole);
        std::memmove(buffer.data(), buffer.data() + whole, size - whole);
        size -= whole;
    }
}

}  // namespace droidtail
