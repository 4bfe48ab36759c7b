#include "input/marked_lines.h"

#include <algorithm>
#include <bit>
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
/// The most markers the wide search takes: a run follows a few packages.
constexpr std::size_t MOST_WIDE_MARKERS = 16;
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
    std::size_t second = 0;  ///< where the wide search compares a byte besides the first
};

/// Where in `marker` the wide search compares a second byte: the one that, with
/// the first, stands least often in `sample` (the last of equals), since which
/// bytes are rare depends on the capture ("_proc_" shares its ends with many
/// names, package names share their first parts).
std::size_t least_common_second(std::string_view marker, std::string_view sample) {
    std::vector<std::size_t> together(marker.size(), 0);
    for (std::size_t at = sample.find(marker.front()); at != std::string_view::npos;
         at = sample.find(marker.front(), at + 1)) {
        const std::size_t seen = std::min(marker.size(), sample.size() - at);
        for (std::size_t i = 1; i < seen; ++i) together[i] += sample[at + i] == marker[i];
    }
    std::size_t second = marker.size() - 1;
    for (std::size_t i = 1; i < marker.size(); ++i) {
        if (together[i] <= together[second]) second = i;
    }
    return second;
}

/// The block's lines that hold a marker, from `first_index` on, but for its
/// first with `mid_line` (the rest of a line too long to look at); returns the
/// index after the block.
std::size_t visit_block(std::string_view block, char next, std::size_t first_index, bool mid_line,
                        std::span<const Marker> markers, const VisitMarkedLine& visit) {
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
/// The bits of two 32-byte compares, the first in the low half.
[[gnu::target("avx2")]] inline std::uint64_t bits_of(__m256i low, __m256i high) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high))) << 32;
}

[[gnu::target("avx2")]] inline __m256i load(const char* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

/// The markers as the wide search compares them: each one's first byte and
/// its `second`, broadcast once. There are COUNT of them, the last repeated to
/// make them up where there are fewer: a count known when compiling lets the
/// compares of a chunk unroll.
template <std::size_t COUNT>
struct WideMarkers {
    [[gnu::target("avx2")]] explicit WideMarkers(std::span<const Marker> markers) {
        for (std::size_t m = 0; m < COUNT; ++m) {
            const Marker& marker = markers[std::min(m, markers.size() - 1)];
            firsts[m] = _mm256_set1_epi8(marker.text.front());
            tails[m] = marker.second;
            seconds[m] = _mm256_set1_epi8(marker.text[marker.second]);
        }
    }
    __m256i firsts[COUNT];
    __m256i seconds[COUNT];
    std::size_t tails[COUNT];  ///< where each second byte is
};

/// The 64 bytes at `at`, compared with LF and with the markers.
struct Chunk {
    __m256i low_lf;
    __m256i high_lf;
    std::uint64_t lone_crs;    ///< the CRs that no LF follows, which end lines too
    std::uint64_t candidates;  ///< where some marker's first and second bytes both stand
};

template <std::size_t COUNT>
[[gnu::target("avx2"), gnu::always_inline]] inline Chunk look_at(const char* at, const WideMarkers<COUNT>& wide) {
    const __m256i low = load(at);
    const __m256i high = load(at + 32);
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i cr = _mm256_set1_epi8('\r');
    Chunk chunk{_mm256_cmpeq_epi8(low, lf), _mm256_cmpeq_epi8(high, lf), 0, 0};
    // CRs are rare: their bits are worked out only where there is one.
    const __m256i low_cr = _mm256_cmpeq_epi8(low, cr);
    const __m256i high_cr = _mm256_cmpeq_epi8(high, cr);
    const __m256i any_cr = _mm256_or_si256(low_cr, high_cr);
    if (!_mm256_testz_si256(any_cr, any_cr)) {
        const std::uint64_t lfs = bits_of(chunk.low_lf, chunk.high_lf);
        const std::uint64_t lf_after = lfs >> 1 | static_cast<std::uint64_t>(at[64] == '\n') << 63;
        chunk.lone_crs = bits_of(low_cr, high_cr) & ~lf_after;
    }
    __m256i low_hits = _mm256_setzero_si256();
    __m256i high_hits = _mm256_setzero_si256();
    for (std::size_t m = 0; m < COUNT; ++m) {
        const char* tail = at + wide.tails[m];
        low_hits = _mm256_or_si256(low_hits, _mm256_and_si256(_mm256_cmpeq_epi8(low, wide.firsts[m]),
                                                              _mm256_cmpeq_epi8(load(tail), wide.seconds[m])));
        high_hits = _mm256_or_si256(high_hits, _mm256_and_si256(_mm256_cmpeq_epi8(high, wide.firsts[m]),
                                                                _mm256_cmpeq_epi8(load(tail + 32), wide.seconds[m])));
    }
    const __m256i hits = _mm256_or_si256(low_hits, high_hits);
    if (!_mm256_testz_si256(hits, hits)) chunk.candidates = bits_of(low_hits, high_hits);
    return chunk;
}

/// The sum of the byte lanes.
[[gnu::target("avx2")]] inline std::size_t lane_sum(__m256i counts) {
    const __m256i sums = _mm256_sad_epu8(counts, _mm256_setzero_si256());
    const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    return static_cast<std::size_t>(_mm_cvtsi128_si64(half) + _mm_extract_epi64(half, 1));
}

/// Where the line that holds the first byte of the chunk at `at` starts: after
/// the last LF or CR of the chunks before it, or at the block's start.
[[gnu::target("avx2")]] std::size_t line_start_before(const char* data, std::size_t at) {
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i cr = _mm256_set1_epi8('\r');
    while (at > 0) {
        at -= 64;
        const __m256i low = load(data + at);
        const __m256i high = load(data + at + 32);
        const std::uint64_t ends = bits_of(_mm256_or_si256(_mm256_cmpeq_epi8(low, lf), _mm256_cmpeq_epi8(low, cr)),
                                           _mm256_or_si256(_mm256_cmpeq_epi8(high, lf), _mm256_cmpeq_epi8(high, cr)));
        if (ends) return at + 64 - static_cast<std::size_t>(std::countl_zero(ends));
    }
    return 0;
}

/// What the wide search looks in and for.
struct WideSearch {
    std::string_view block;
    std::span<const Marker> markers;
    const VisitMarkedLine& visit;
    bool mid_line;
};

/// The marked lines among the candidates of the chunk at `at`, its bytes past
/// `in_block` left out; `index` counts the lines ended before the chunk, and
/// `settled_end` is the end of the line looked at last. False when the visit
/// stops the search.
[[gnu::target("avx2,popcnt")]] bool visit_candidates(const WideSearch& search, std::size_t& settled_end,
                                                     std::size_t index, std::size_t at, Chunk chunk,
                                                     std::uint64_t in_block) {
    const std::string_view block = search.block;
    const std::uint64_t ends = (bits_of(chunk.low_lf, chunk.high_lf) | chunk.lone_crs) & in_block;
    for (std::uint64_t candidates = chunk.candidates & in_block; candidates != 0; candidates &= candidates - 1) {
        const std::size_t pos = at + static_cast<std::size_t>(std::countr_zero(candidates));
        // The rest of a line looked at is settled: a line full of a marker is walked back over once, not once a hit.
        if (pos < settled_end) continue;
        // The candidate is some marker's: the others are told apart by their first byte, without a call.
        const bool marked = std::any_of(search.markers.begin(), search.markers.end(), [&](const Marker& marker) {
            return block[pos] == marker.text.front() && pos + marker.text.size() <= block.size() &&
                   std::memcmp(block.data() + pos, marker.text.data(), marker.text.size()) == 0;
        });
        if (!marked) continue;
        const std::uint64_t before = ends & ((std::uint64_t{1} << (pos - at)) - 1);
        const std::size_t start =
            before ? at + 64 - static_cast<std::size_t>(std::countl_zero(before)) : line_start_before(block.data(), at);
        settled_end = line_end(block, pos);
        if (search.mid_line && start == 0) continue;
        const std::string_view line = block.substr(start, settled_end - start);
        const std::size_t line_index = index + static_cast<std::size_t>(std::popcount(before));
        if (line.size() <= MAX_MARKED_LINE && !search.visit(line_index, line)) return false;
    }
    return true;
}

/// visit_block sixty-four bytes a step where the processor has AVX2: the LFs
/// counted in byte lanes and the markers' first and second bytes compared at
/// every position at once; only where both match is a marker compared whole,
/// its line found and the lanes summed. Reads up to READ_AHEAD bytes past the block.
template <std::size_t COUNT>
[[gnu::target("avx2,popcnt")]] std::size_t visit_block_wide(std::string_view block, std::size_t first_index,
                                                            bool mid_line, std::span<const Marker> markers,
                                                            const VisitMarkedLine& visit) {
    const WideMarkers<COUNT> wide(markers);
    const WideSearch search{block, markers, visit, mid_line};
    std::size_t settled_end = 0;
    std::size_t index = first_index;  // the lines ended before the LFs in `counts`
    const std::size_t whole_chunks = block.size() / 64 * 64;
    for (std::size_t at = 0; at < whole_chunks;) {
        // LFs counted in byte lanes, at most two a chunk: summed before a lane can overflow.
        __m256i counts = _mm256_setzero_si256();
        for (const std::size_t end = std::min(whole_chunks, at + 127 * 64); at < end; at += 64) {
            const Chunk chunk = look_at(block.data() + at, wide);
            if (chunk.candidates &&
                !visit_candidates(search, settled_end, index + lane_sum(counts), at, chunk, ~std::uint64_t{0})) {
                return STOPPED;
            }
            counts = _mm256_sub_epi8(_mm256_sub_epi8(counts, chunk.low_lf), chunk.high_lf);
            if (chunk.lone_crs) index += static_cast<std::size_t>(std::popcount(chunk.lone_crs));
        }
        index += lane_sum(counts);
    }
    if (whole_chunks < block.size()) {
        const std::uint64_t in_block = (std::uint64_t{1} << (block.size() - whole_chunks)) - 1;
        const Chunk chunk = look_at(block.data() + whole_chunks, wide);
        if (chunk.candidates && !visit_candidates(search, settled_end, index, whole_chunks, chunk, in_block)) {
            return STOPPED;
        }
        index +=
            static_cast<std::size_t>(std::popcount((bits_of(chunk.low_lf, chunk.high_lf) | chunk.lone_crs) & in_block));
    }
    return index;
}

/// visit_block_wide for the markers' count: each count of a few packages, or of
/// the lifecycle's texts, its own; more made up to MOST_WIDE_MARKERS.
std::size_t visit_block_wide(std::string_view block, std::size_t first_index, bool mid_line,
                             std::span<const Marker> markers, const VisitMarkedLine& visit) {
    switch (markers.size()) {
        case 1: return visit_block_wide<1>(block, first_index, mid_line, markers, visit);
        case 2: return visit_block_wide<2>(block, first_index, mid_line, markers, visit);
        case 3: return visit_block_wide<3>(block, first_index, mid_line, markers, visit);
        case 4: return visit_block_wide<4>(block, first_index, mid_line, markers, visit);
        case 5: return visit_block_wide<5>(block, first_index, mid_line, markers, visit);
        case 6: return visit_block_wide<6>(block, first_index, mid_line, markers, visit);
        default: return visit_block_wide<MOST_WIDE_MARKERS>(block, first_index, mid_line, markers, visit);
    }
}
#endif

/// The search over a capture's bytes, one window at a time, whichever way the
/// windows come: copied into a buffer, or in place in memory.
class Search {
public:
    Search(std::span<const std::string_view> markers, const VisitMarkedLine& visit, bool wide, std::size_t padding)
        : visit_(visit) {
        for (const std::string_view marker : markers) {
            if (!marker.empty()) markers_.emplace_back(marker);
        }
        for (const Marker& marker : markers_) longest_ = std::max(longest_, marker.text.size());
        // The wide search takes so many markers at once (a run follows a few
        // packages), and reads up to READ_AHEAD bytes past a window.
        wide_ = wide && !markers_.empty() && markers_.size() <= MOST_WIDE_MARKERS && longest_ + READ_AHEAD <= padding;
    }

    /// How many bytes a window holds at most: a whole line as long as any looked at, and a block after it.
    static constexpr std::size_t ROOM = MAX_MARKED_LINE + BLOCK;
    /// How many readable bytes a buffered window needs after it.
    std::size_t buffer_padding() const { return longest_ + READ_AHEAD; }

    /// Looks at the whole lines at the start of `window`, all of it `at_end`:
    /// how many bytes they take (0 when a window needs more), or STOPPED.
    std::size_t step(std::string_view window, bool at_end) {
        std::size_t whole = whole_lines(window, at_end);
        // A line longer than any looked at is counted, not kept: only its end matters.
        const bool cut = whole == 0 && window.size() == ROOM;
        if (cut) whole = window.size();
        if (whole == 0) return 0;
        const char next = whole < window.size() ? window[whole] : '\n';
        const std::string_view block = window.substr(0, whole);
        if (wide_ && !seconds_chosen_) {
            for (Marker& marker : markers_) marker.second = least_common_second(marker.text, block.substr(0, SAMPLE));
            seconds_chosen_ = true;
        }
#if defined(__x86_64__)
        index_ = wide_ ? visit_block_wide(block, index_, mid_line_, markers_, visit_)
                       : visit_block(block, next, index_, mid_line_, markers_, visit_);
#else
        index_ = visit_block(block, next, index_, mid_line_, markers_, visit_);
#endif
        if (index_ == STOPPED) return STOPPED;
        mid_line_ = cut || (mid_line_ && line_end(window, 0) == whole);
        return whole;
    }

private:
    static constexpr std::size_t READ_AHEAD = 64;
    /// How much of the first block tells which of a marker's bytes are rare.
    static constexpr std::size_t SAMPLE = 64u << 10;
    std::vector<Marker> markers_;
    const VisitMarkedLine& visit_;
    std::size_t longest_ = 0;
    bool wide_ = false;
    std::size_t index_ = 0;
    bool mid_line_ = false;
    bool seconds_chosen_ = false;
};

}  // namespace

void for_each_marked_line(ByteSource& source, std::span<const std::string_view> markers, const VisitMarkedLine& visit) {
    for_each_marked_line(source, markers, visit, wide_line_scan_runs_here());
}

void for_each_marked_line(InPlaceBytes& source, std::span<const std::string_view> markers,
                          const VisitMarkedLine& visit) {
    for_each_marked_line(source, markers, visit, wide_line_scan_runs_here());
}

void for_each_marked_line(ByteSource& source, std::span<const std::string_view> markers, const VisitMarkedLine& visit,
                          bool wide) {
    Search search(markers, visit, wide, SIZE_MAX);
    std::vector<char> buffer(Search::ROOM + search.buffer_padding());
    std::size_t size = 0;
    bool at_end = false;
    while (!at_end) {
        const std::size_t got = source.read(buffer.data() + size, Search::ROOM - size);
        size += got;
        at_end = got == 0;
        const std::size_t taken = search.step(std::string_view(buffer.data(), size), at_end);
        if (taken == STOPPED) return;
        std::memmove(buffer.data(), buffer.data() + taken, size - taken);
        size -= taken;
    }
}

void for_each_marked_line(InPlaceBytes& source, std::span<const std::string_view> markers, const VisitMarkedLine& visit,
                          bool wide) {
    const std::string_view bytes = source.bytes();
    Search search(markers, visit, wide, source.padding());
    for (std::size_t at = 0; at < bytes.size();) {
        const std::string_view window = bytes.substr(at, Search::ROOM);
        const std::size_t taken = search.step(window, at + window.size() == bytes.size());
        if (taken == STOPPED) return;
        at += taken;
        source.passed(at);
    }
}

}  // namespace droidtail
