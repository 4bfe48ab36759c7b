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
                        std::span<const Marker> markers, const Visit& visit) {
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
/// its rarest (its last when that is its first), broadcast once.
struct WideMarkers {
    static constexpr std::size_t MOST = 16;
    [[gnu::target("avx2")]] explicit WideMarkers(std::span<const Marker> markers)
        : count(std::min(markers.size(), MOST)) {
        for (std::size_t m = 0; m < count; ++m) {
            firsts[m] = _mm256_set1_epi8(markers[m].text.front());
            tails[m] = markers[m].anchor != 0 ? markers[m].anchor : markers[m].text.size() - 1;
            seconds[m] = _mm256_set1_epi8(markers[m].text[tails[m]]);
        }
    }
    std::size_t count;
    __m256i firsts[MOST];
    __m256i seconds[MOST];
    std::size_t tails[MOST];
};

/// What 64 bytes hold: their line ends, and where some marker's first and
/// rarest bytes both stand.
struct Sixty4 {
    std::uint64_t ends;
    std::uint64_t candidates;
};

[[gnu::target("avx2"), gnu::always_inline]] inline Sixty4 look_at(const char* at, const WideMarkers& wide) {
    const __m256i low = load(at);
    const __m256i high = load(at + 32);
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i cr = _mm256_set1_epi8('\r');
    const std::uint64_t lfs = bits_of(_mm256_cmpeq_epi8(low, lf), _mm256_cmpeq_epi8(high, lf));
    Sixty4 found{lfs, 0};
    // A line ends at an LF, and at a CR that no LF follows; CRs are rare.
    const __m256i low_cr = _mm256_cmpeq_epi8(low, cr);
    const __m256i high_cr = _mm256_cmpeq_epi8(high, cr);
    const __m256i any_cr = _mm256_or_si256(low_cr, high_cr);
    if (!_mm256_testz_si256(any_cr, any_cr)) {
        const std::uint64_t lf_after = lfs >> 1 | static_cast<std::uint64_t>(at[64] == '\n') << 63;
        found.ends |= bits_of(low_cr, high_cr) & ~lf_after;
    }
    __m256i low_hits = _mm256_setzero_si256();
    __m256i high_hits = _mm256_setzero_si256();
    for (std::size_t m = 0; m < wide.count; ++m) {
        const char* tail = at + wide.tails[m];
        low_hits = _mm256_or_si256(low_hits, _mm256_and_si256(_mm256_cmpeq_epi8(low, wide.firsts[m]),
                                                              _mm256_cmpeq_epi8(load(tail), wide.seconds[m])));
        high_hits = _mm256_or_si256(high_hits, _mm256_and_si256(_mm256_cmpeq_epi8(high, wide.firsts[m]),
                                                                _mm256_cmpeq_epi8(load(tail + 32), wide.seconds[m])));
    }
    const __m256i hits = _mm256_or_si256(low_hits, high_hits);
    if (!_mm256_testz_si256(hits, hits)) found.candidates = bits_of(low_hits, high_hits);
    return found;
}

/// visit_block sixty-four bytes a step where the processor has AVX2: the line
/// ends counted and the markers' first and rarest bytes compared at every
/// position at once, only the few places where both match compared whole, and
/// a marked line's start found from the line ends already seen. Reads up to
/// READ_AHEAD bytes past the block.
[[gnu::target("avx2,popcnt")]] std::size_t visit_block_wide(std::string_view block, std::size_t first_index,
                                                            bool mid_line, std::span<const Marker> markers,
                                                            const Visit& visit) {
    const char* const data = block.data();
    const std::size_t size = block.size();
    const WideMarkers wide(markers);
    std::size_t index = first_index;
    std::size_t after_end = 0;  ///< where the line after the last end before the step starts
    std::size_t last_start = std::string_view::npos;
    for (std::size_t at = 0; at < size; at += 64) {
        Sixty4 found = look_at(data + at, wide);
        if (size - at < 64) {
            const std::uint64_t in_block = (std::uint64_t{1} << (size - at)) - 1;
            found.ends &= in_block;
            found.candidates &= in_block;
        }
        for (; found.candidates != 0; found.candidates &= found.candidates - 1) {
            const std::size_t pos = at + static_cast<std::size_t>(std::countr_zero(found.candidates));
            const bool marked = std::any_of(markers.begin(), markers.end(), [&](const Marker& marker) {
                return pos + marker.text.size() <= size &&
                       std::memcmp(data + pos, marker.text.data(), marker.text.size()) == 0;
            });
            if (!marked) continue;
            const std::uint64_t before = found.ends & ((std::uint64_t{1} << (pos - at)) - 1);
            const std::size_t start = before ? at + 64 - static_cast<std::size_t>(std::countl_zero(before)) : after_end;
            if (start == last_start || (mid_line && start == 0)) continue;
            last_start = start;
            const std::string_view line = block.substr(start, line_end(block, start) - start);
            const std::size_t line_index = index + static_cast<std::size_t>(std::popcount(before));
            if (line.size() <= MAX_MARKED_LINE && !visit(line_index, line)) return STOPPED;
        }
        if (found.ends) after_end = at + 64 - static_cast<std::size_t>(std::countl_zero(found.ends));
        index += static_cast<std::size_t>(std::popcount(found.ends));
    }
    return index;
}
#endif

/// The search over a capture's bytes, one window at a time, whichever way the
/// windows come: copied into a buffer, or in place in memory.
class Search {
public:
    Search(std::span<const std::string_view> markers, const Visit& visit, bool wide, std::size_t padding)
        : visit_(visit) {
        for (const std::string_view marker : markers) {
            if (!marker.empty()) markers_.emplace_back(marker);
        }
        for (const Marker& marker : markers_) longest_ = std::max(longest_, marker.text.size());
        // The wide search takes so many markers at once (a run follows a few
        // packages), and reads up to READ_AHEAD bytes past a window.
        wide_ = wide && markers_.size() <= 16 && longest_ + READ_AHEAD <= padding;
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
    std::vector<Marker> markers_;
    const Visit& visit_;
    std::size_t longest_ = 0;
    bool wide_ = false;
    std::size_t index_ = 0;
    bool mid_line_ = false;
};

}  // namespace

void for_each_marked_line(ByteSource& source, std::span<const std::string_view> markers, const Visit& visit) {
    for_each_marked_line(source, markers, visit, wide_line_scan_runs_here());
}

void for_each_marked_line(InPlaceBytes& source, std::span<const std::string_view> markers, const Visit& visit) {
    for_each_marked_line(source, markers, visit, wide_line_scan_runs_here());
}

void for_each_marked_line(ByteSource& source, std::span<const std::string_view> markers, const Visit& visit,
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

void for_each_marked_line(InPlaceBytes& source, std::span<const std::string_view> markers, const Visit& visit,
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
