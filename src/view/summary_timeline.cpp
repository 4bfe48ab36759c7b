#include "view/summary_timeline.h"

#include <algorithm>
#include <array>
#include <deque>
#include <optional>

#include "follow/log_clock.h"

namespace droidtail {

namespace {

constexpr std::int64_t SECOND = 1000;
constexpr std::int64_t MINUTE = 60 * SECOND;
constexpr std::int64_t HOUR = 60 * MINUTE;
constexpr std::int64_t DAY = 24 * HOUR;
// A cluster of records beyond a gap this long, and longer than all the rest span, has a clock of its own.
constexpr std::int64_t ODD_CLOCK_GAP = DAY;
// A pause shorter than this is a quiet while, not a break in the log.
constexpr std::int64_t SHORTEST_BREAK = MINUTE;

// Intervals that read well on an axis, smallest first.
constexpr std::array<std::int64_t, 31> NICE_INTERVALS = {
    1,          2,          5,           10,          20,          50,          100,         200,
    500,        SECOND,     2 * SECOND,  5 * SECOND,  10 * SECOND, 15 * SECOND, 30 * SECOND, MINUTE,
    2 * MINUTE, 5 * MINUTE, 10 * MINUTE, 15 * MINUTE, 30 * MINUTE, HOUR,        2 * HOUR,    3 * HOUR,
    6 * HOUR,   12 * HOUR,  DAY,         2 * DAY,     7 * DAY,     30 * DAY,    365 * DAY,
};

std::string two_digits(std::int64_t value) {
    return std::string{static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
}

/// `moment` down to a multiple of `interval`, for moments before 1970 too.
std::int64_t floor_to(std::int64_t moment, std::int64_t interval) {
    const std::int64_t floored = moment / interval * interval;
    return floored > moment ? floored - interval : floored;
}

/// The sorted flagged moments read as moments.
struct SortedMoments {
    const std::deque<std::int64_t>& flagged;
    std::int64_t operator[](std::size_t i) const { return flagged[i] >> 1; }  // the flag off, for negatives too
    std::size_t size() const { return flagged.size(); }
};

/// Narrows the sorted moments of `[low, high)` by the clusters whose clock
/// lies far from the rest, taken off either end: a cluster beyond the widest
/// gap, when that gap is a day or more and longer than what is left spans,
/// and what is left keeps the majority of the records. What is left spans
/// less than half as much after each cluster taken: a few rounds at most.
std::vector<SummaryData::OddClock> take_odd_clocks(const SortedMoments& sorted, std::size_t& low, std::size_t& high) {
    std::vector<SummaryData::OddClock> odd;
    std::size_t left_out = 0;
    while (high - low >= 2) {
        std::size_t widest = low + 1;
        for (std::size_t i = low + 2; i < high; ++i) {
            if (sorted[i] - sorted[i - 1] > sorted[widest] - sorted[widest - 1]) widest = i;
        }
        const std::int64_t gap = sorted[widest] - sorted[widest - 1];
        const std::size_t front = widest - low;
        const std::size_t back = high - widest;
        const std::size_t cluster = std::min(front, back);
        const std::int64_t rest = front <= back ? sorted[high - 1] - sorted[widest] : sorted[widest - 1] - sorted[low];
        if (gap < ODD_CLOCK_GAP || gap <= rest || (left_out + cluster) * 2 >= sorted.size()) break;
        left_out += cluster;
        if (front <= back) {
            odd.push_back({front, sorted[low], sorted[widest - 1]});
            low = widest;
        } else {
            odd.push_back({back, sorted[widest], sorted[high - 1]});
            high = widest;
        }
    }
    std::sort(odd.begin(), odd.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return odd;
}

/// The stretches of the sorted moments of `[low, high)`, split at every gap
/// longer than a quarter of their span.
std::vector<SummaryData::Stretch> find_stretches(const SortedMoments& sorted, std::size_t low, std::size_t high) {
    const std::int64_t span = sorted[high - 1] - sorted[low];
    std::vector<SummaryData::Stretch> stretches;
    std::size_t begin = low;
    for (std::size_t i = low + 1; i <= high; ++i) {
        const bool ends =
            i == high || (sorted[i] - sorted[i - 1] > span / 4 && sorted[i] - sorted[i - 1] >= SHORTEST_BREAK);
        if (!ends) continue;
        SummaryData::Stretch stretch;
        stretch.first = sorted[begin];
        stretch.last = sorted[i - 1];
        stretch.records = i - begin;
        stretches.push_back(stretch);
        begin = i;
    }
    return stretches;
}

std::size_t buckets_for(const SummaryData::Stretch& stretch, std::int64_t interval) {
    return static_cast<std::size_t>((stretch.last - floor_to(stretch.first, interval)) / interval + 1);
}

/// The smallest interval that reads well and puts every stretch in `columns` buckets in all.
std::int64_t fitting_interval(const std::vector<SummaryData::Stretch>& stretches, std::size_t columns) {
    const auto buckets = [&](std::int64_t interval) {
        std::size_t total = 0;
        for (const auto& stretch : stretches) total += buckets_for(stretch, interval);
        return total;
    };
    for (const std::int64_t nice : NICE_INTERVALS) {
        if (buckets(nice) <= columns) return nice;
    }
    std::int64_t length = 0;
    for (const auto& stretch : stretches) length += stretch.last - stretch.first;
    // Each stretch may take a bucket more than its length needs.
    const auto spare = static_cast<std::int64_t>(std::max(columns, 2 * stretches.size()) - stretches.size());
    std::int64_t interval = length / spare + 1;
    while (buckets(interval) > columns) interval += interval / 8 + 1;
    return interval;
}

void fill_by_time(SummaryData::Timeline& timeline, std::deque<std::int64_t>& flagged,
                  const std::vector<std::int64_t>& incidents, std::size_t columns) {
    // Sorted with their flags, the moments are in order: the flag is the lowest bit.
    std::sort(flagged.begin(), flagged.end());
    const SortedMoments sorted{flagged};
    std::size_t low = 0;
    std::size_t high = sorted.size();
    timeline.odd_clocks = take_odd_clocks(sorted, low, high);
    timeline.left_out = sorted.size() - (high - low);
    timeline.first = sorted[low];
    timeline.last = sorted[high - 1];
    auto& stretches = timeline.stretches;
    stretches = find_stretches(sorted, low, high);
    // Too narrow for the breaks and a bucket or two each: one stretch, gaps and all.
    if (columns < (BREAK_CELLS + 2) * stretches.size()) {
        stretches = {{timeline.first, timeline.last, 0, high - low, 0, 0}};
    }
    const std::size_t break_cells = BREAK_CELLS * (stretches.size() - 1);
    timeline.interval = fitting_interval(stretches, columns - break_cells);
    std::size_t bucket = 0;
    for (auto& stretch : stretches) {
        stretch.start = floor_to(stretch.first, timeline.interval);
        stretch.first_bucket = bucket;
        stretch.buckets = buckets_for(stretch, timeline.interval);
        bucket += stretch.buckets;
    }
    timeline.all.assign(bucket, 0);
    timeline.errors.assign(bucket, 0);
    const auto bucket_of = [&](std::int64_t moment) -> std::optional<std::size_t> {
        if (moment < timeline.first || moment > timeline.last) return std::nullopt;
        const auto after = std::upper_bound(stretches.begin(), stretches.end(), moment,
                                            [](std::int64_t at, const auto& stretch) { return at < stretch.first; });
        const auto& stretch = *(after - 1);
        return stretch.first_bucket + static_cast<std::size_t>((moment - stretch.start) / timeline.interval);
    };
    for (const std::int64_t record : flagged) {
        const auto at = bucket_of(record >> 1);
        if (!at) continue;
        ++timeline.all[*at];
        if (record & 1) ++timeline.errors[*at];
    }
    for (const std::int64_t moment : incidents) {
        if (const auto at = bucket_of(moment)) timeline.marked.push_back({*at, moment});
    }
}

void fill_by_records(SummaryData::Timeline& timeline, const std::vector<bool>& errors,
                     const std::vector<std::size_t>& incidents, std::size_t columns) {
    const std::size_t total = errors.size();
    // Rounded up so that the records fit: 1000 in 73 columns gives 14 an interval, and so 72
    // intervals.
    const std::size_t interval = (total + columns - 1) / columns;
    timeline.interval = static_cast<std::int64_t>(interval);
    const std::size_t count = (total + interval - 1) / interval;
    timeline.all.assign(count, 0);
    timeline.errors.assign(count, 0);
    for (std::size_t i = 0; i < total; ++i) {
        ++timeline.all[i / interval];
        if (errors[i]) ++timeline.errors[i / interval];
    }
    for (const std::size_t record : incidents) {
        timeline.marked.push_back({record / interval, static_cast<std::int64_t>(record)});
    }
}

}  // namespace

std::int64_t SummaryData::Timeline::bucket_start(std::size_t bucket) const {
    if (!by_time) return static_cast<std::int64_t>(bucket) * interval;
    const Stretch& stretch = stretches[stretch_of(bucket)];
    return stretch.start + static_cast<std::int64_t>(bucket - stretch.first_bucket) * interval;
}

std::size_t SummaryData::Timeline::stretch_of(std::size_t bucket) const {
    std::size_t at = 0;
    while (at + 1 < stretches.size() && stretches[at + 1].first_bucket <= bucket) ++at;
    return at;
}

std::string moment_label(std::int64_t moment, bool with_date, bool with_ms) {
    const CivilTime civil = civil_of(moment);
    const std::int64_t of_day = civil.time_of_day;
    std::string label;
    if (with_date) label = two_digits(civil.month) + "-" + two_digits(civil.day) + " ";
    label +=
        two_digits(of_day / HOUR) + ":" + two_digits(of_day / MINUTE % 60) + ":" + two_digits(of_day / SECOND % 60);
    if (with_ms) label += "." + std::to_string(of_day % SECOND + 1000).substr(1);
    return label;
}

namespace {

/// The marks in order, a bucket once: the same whatever order they were found in.
SummaryData::Timeline with_marks_settled(SummaryData::Timeline timeline) {
    std::sort(timeline.marked.begin(), timeline.marked.end());
    const auto same_bucket = [](const auto& a, const auto& b) { return a.bucket == b.bucket; };
    timeline.marked.erase(std::unique(timeline.marked.begin(), timeline.marked.end(), same_bucket),
                          timeline.marked.end());
    return timeline;
}

}  // namespace

SummaryData::Timeline make_timeline_by_time(std::deque<std::int64_t>& flagged,
                                            const std::vector<std::int64_t>& incidents, std::size_t columns) {
    SummaryData::Timeline timeline;
    if (flagged.empty()) return timeline;
    timeline.by_time = true;
    fill_by_time(timeline, flagged, incidents, std::max<std::size_t>(columns, 1));
    return with_marks_settled(std::move(timeline));
}

SummaryData::Timeline make_timeline_by_records(const std::vector<bool>& errors,
                                               const std::vector<std::size_t>& incidents, std::size_t columns) {
    SummaryData::Timeline timeline;
    if (errors.empty()) return timeline;
    fill_by_records(timeline, errors, incidents, std::max<std::size_t>(columns, 1));
    return with_marks_settled(std::move(timeline));
}

SummaryData::Timeline make_timeline(const std::vector<std::int64_t>& moments, const std::vector<bool>& errors,
                                    const std::vector<std::size_t>& incidents, std::size_t columns) {
    if (moments.empty()) return {};
    if (std::any_of(moments.begin(), moments.end(), [](std::int64_t moment) { return moment == NO_MOMENT; })) {
        return make_timeline_by_records(errors, incidents, columns);
    }
    std::deque<std::int64_t> flagged;
    for (std::size_t i = 0; i < moments.size(); ++i) flagged.push_back(flagged_moment(moments[i], errors[i]));
    std::vector<std::int64_t> incident_moments;
    for (const std::size_t record : incidents) incident_moments.push_back(moments[record]);
    return make_timeline_by_time(flagged, incident_moments, columns);
}

}  // namespace droidtail
