// The summary's timeline: intervals fitted to the columns, gaps as breaks
// between stretches, clusters of an odd clock left out, and captures without
// times.
#include <gtest/gtest.h>

#include "follow/log_clock.h"
#include "view/summary_timeline.h"

namespace droidtail {
namespace {

// Feeds make_timeline hand-made moments, in milliseconds since 1970, and checks the intervals,
// buckets, stretches and marks that come back; moment_label is checked on its own. The timeline
// tests pass a list of moments, a list of error flags of the same length, the marked records as
// indices into those lists, and the columns to fill. Expected values follow from the spacing of
// the moments, so changing a loop bound or a column count changes the interval and bucket numbers
// expected below it.
constexpr std::int64_t MINUTE = 60000;
constexpr std::int64_t HOUR = 60 * MINUTE;

/// A moment of 2025 on the log's clock.
std::int64_t at(int month, int day, std::int64_t ms_into_day) {
    return days_from_civil(2025, month, day) * MS_PER_DAY + ms_into_day;
}

// Adds up the counts of a row of buckets. Compared with the number of moments, the total shows
// whether a record was dropped or counted twice.
std::size_t sum(const std::vector<std::size_t>& counts) {
    std::size_t total = 0;
    for (const auto count : counts) total += count;
    return total;
}

// The first flag puts the date in the label, the second the milliseconds. The 1969 moment is
// -86,400,000 + 3,600,000 = -82,800,000 ms, so the day has to be rounded down to -1; cutting
// towards zero would give day 0 and a negative time.
TEST(SummaryTimeline, Labels) {
    EXPECT_EQ(moment_label(at(12, 9, 17 * HOUR + 5 * MINUTE + 25553), true, true), "12-09 17:05:25.553");
    // The last millisecond of a day must not roll over into the next one.
    EXPECT_EQ(moment_label(at(2, 28, 24 * HOUR - 1), false, true), "23:59:59.999");
    EXPECT_EQ(moment_label(at(1, 1, 0), true, false), "01-01 00:00:00");
    // Before 1970 too.
    EXPECT_EQ(moment_label(days_from_civil(1969, 12, 31) * MS_PER_DAY + HOUR, true, false), "12-31 01:00:00");
}

TEST(SummaryTimeline, IntervalsFitTheColumnsAndReadWell) {
    std::vector<std::int64_t> moments;
    // Both ends are included: 61 records over 60 minutes, which is why one-minute buckets need 61
    // columns and not 60.
    for (int minute = 0; minute <= 60; ++minute) moments.push_back(at(12, 9, 10 * HOUR + minute * MINUTE));
    const std::vector<bool> errors(moments.size(), false);
    // The buckets needed decide each case: 61 of one minute fit 73 and 61 columns, but not 60,
    // where two minutes give 31. Five minutes give exactly 13, and fifteen give exactly 5, the
    // last one holding only the 11:00 record.
    const struct {
        std::size_t columns;
        std::int64_t interval;
    } cases[] = {{73, MINUTE}, {61, MINUTE}, {60, 2 * MINUTE}, {13, 5 * MINUTE}, {5, 15 * MINUTE}};
    for (const auto& c : cases) {
        const auto timeline = make_timeline(moments, errors, {30}, c.columns);
        EXPECT_EQ(timeline.interval, c.interval) << c.columns;
        EXPECT_LE(timeline.all.size(), c.columns);
        EXPECT_EQ(sum(timeline.all), moments.size());
        // ASSERT ends the test here on a wrong size, before the index below reads past the end of
        // the vector.
        ASSERT_EQ(timeline.stretches.size(), 1u);
        ASSERT_EQ(timeline.marked.size(), 1u);
        // Record 30 is at 10:30, and 10:00 starts a bucket at each of these intervals, so the mark
        // lands in bucket 30, 30, 15, 6 and 2 in turn.
        EXPECT_EQ(timeline.marked[0].bucket, static_cast<std::size_t>(30 * MINUTE / c.interval));
    }
}

TEST(SummaryTimeline, AGapOfMoreThanAQuarterOfTheSpanIsABreak) {
    // 10 minutes, 10 h 45 min without records, 10 minutes; an incident in each.
    std::vector<std::int64_t> moments;
    for (int minute = 0; minute <= 10; ++minute) moments.push_back(at(12, 9, 6 * HOUR + minute * MINUTE));
    for (int minute = 0; minute <= 10; ++minute)
        moments.push_back(at(12, 9, 16 * HOUR + 55 * MINUTE + minute * MINUTE));
    // The span is 06:00 to 17:05, a quarter of it about 2 h 46 min, well below the gap. Marks 2
    // and 15 are 06:02 and 16:59, since the second run begins at index 11.
    const auto timeline = make_timeline(moments, std::vector<bool>(moments.size(), false), {2, 15}, 73);
    ASSERT_EQ(timeline.stretches.size(), 2u);
    EXPECT_EQ(timeline.stretches[1].first - timeline.stretches[0].last, 10 * HOUR + 45 * MINUTE);
    EXPECT_EQ(timeline.stretches[0].records, 11u);
    // The buckets of both and a break fit the row.
    EXPECT_LE(timeline.all.size() + BREAK_CELLS, 73u);
    // Buckets are numbered straight through the stretches. The break takes cells in the row but no
    // bucket number, so bucket_start has to pick the stretch before it can work out a time.
    EXPECT_EQ(timeline.stretches[1].first_bucket, timeline.stretches[0].buckets);
    EXPECT_EQ(timeline.bucket_start(timeline.stretches[1].first_bucket), timeline.stretches[1].start);
    EXPECT_EQ(sum(timeline.all), moments.size());
    ASSERT_EQ(timeline.marked.size(), 2u);
    EXPECT_EQ(timeline.stretch_of(timeline.marked[1].bucket), 1u);
    // A pause of less than a minute is no break, however short the span.
    const auto brief = make_timeline({0, 1, 2, 50000}, std::vector<bool>(4, false), {}, 73);
    // The pause of 49,998 ms is nearly the whole span, so only the one-minute minimum keeps this
    // in one stretch.
    EXPECT_EQ(brief.stretches.size(), 1u);
}

TEST(SummaryTimeline, ClustersOfAnOddClockAreLeftOut) {
    const struct {
        const char* name;
        std::vector<std::int64_t> cluster;
        // The number of records one minute apart that follow the cluster; `left_out` is how many
        // of the cluster's records should be dropped.
        std::size_t rest;
        std::size_t left_out;
    } cases[] = {
        {"a record before the clock was set", {at(1, 1, 36)}, 120, 1},
        {"a kernel buffer months after", {at(6, 17, 1000), at(6, 17, 2000), at(6, 17, 3000)}, 120, 3},
        {"a 1970 date", {0}, 120, 1},
        // As many as the rest: neither is the odd one.
        {"half the records", std::vector<std::int64_t>(120, at(1, 1, 36)), 120, 0},
    };
    for (const auto& c : cases) {
        std::vector<std::int64_t> moments = c.cluster;
        for (std::size_t minute = 0; minute < c.rest; ++minute)
            moments.push_back(at(3, 13, 10 * HOUR + static_cast<std::int64_t>(minute) * MINUTE));
        const auto timeline = make_timeline(moments, std::vector<bool>(moments.size(), false), {}, 70);
        EXPECT_EQ(timeline.left_out, c.left_out) << c.name;
        // With nothing left out, the cluster still belongs to the timeline, so the checks below on
        // its start, interval and total would not hold.
        if (!c.left_out) continue;
        ASSERT_EQ(timeline.odd_clocks.size(), 1u) << c.name;
        EXPECT_EQ(timeline.odd_clocks[0].first, c.cluster.front()) << c.name;
        EXPECT_EQ(timeline.odd_clocks[0].last, c.cluster.back()) << c.name;
        EXPECT_EQ(moment_label(timeline.first, true, false), "03-13 10:00:00") << c.name;
        // The rest spans 10:00 to 11:59: 120 one-minute buckets exceed 70 columns, 60 two-minute
        // ones fit. A cluster still counted in the span would not leave this interval.
        EXPECT_EQ(timeline.interval, 2 * MINUTE) << c.name;
        EXPECT_EQ(sum(timeline.all), c.rest) << c.name;
    }
    // Two boots ten hours apart are two stretches, not an odd clock.
    const auto boots = make_timeline({at(12, 9, 6 * HOUR), at(12, 9, 16 * HOUR), at(12, 9, 16 * HOUR + 1)},
                                     std::vector<bool>(3, false), {}, 70);
    // The first boot is one record of three, so being the smaller group is not enough to be left
    // out.
    EXPECT_EQ(boots.left_out, 0u);
    EXPECT_EQ(boots.stretches.size(), 2u);
}

TEST(SummaryTimeline, WithoutTimesItCountsRecords) {
    const std::vector<std::int64_t> moments(100, NO_MOMENT);
    std::vector<bool> errors(100, false);
    errors[99] = true;
    const auto timeline = make_timeline(moments, errors, {99}, 30);
    EXPECT_FALSE(timeline.by_time);
    // Here the interval is a number of records: 3 would need 34 buckets for 100 records, over the
    // 30 columns, while 4 needs 25.
    EXPECT_EQ(timeline.interval, 4);
    EXPECT_EQ(timeline.all.size(), 25u);
    EXPECT_TRUE(timeline.stretches.empty());
    EXPECT_EQ(timeline.errors.back(), 1u);
    ASSERT_EQ(timeline.marked.size(), 1u);
    // Record 99 falls in bucket 99 / 4 = 24, which begins at record 96.
    EXPECT_EQ(timeline.marked[0].bucket, 24u);
    EXPECT_EQ(timeline.bucket_start(24), 96);
}

// Sorted, the moments are -2500 to 2500 in steps of 1000, and their buckets start at -3000, -2000
// and so on up to 2000. Rounding towards zero would put -500 and 500 in the same bucket.
TEST(SummaryTimeline, ErrorsAndMarksCountedWhateverTheReadingOrderAndBefore1970) {
    // Read out of order, on both sides of 1970: each E/F record in its bucket, the marked one too.
    const std::vector<std::int64_t> moments = {-1500, 2500, -2500, 500, -500, 1500};
    const std::vector<bool> errors = {true, false, true, false, false, true};
    const auto timeline = make_timeline(moments, errors, {2}, 6);
    EXPECT_EQ(timeline.first, -2500);
    EXPECT_EQ(timeline.last, 2500);
    EXPECT_EQ(timeline.interval, 1000);
    EXPECT_EQ(timeline.all, (std::vector<std::size_t>{1, 1, 1, 1, 1, 1}));
    // The flags go with the reading order: the errors are -1500, -2500 and 1500, hence buckets 1,
    // 0 and 4.
    EXPECT_EQ(timeline.errors, (std::vector<std::size_t>{1, 1, 0, 0, 1, 0}));
    ASSERT_EQ(timeline.marked.size(), 1u);
    // Mark 2 is an index in reading order, so it means -2500, the earliest moment, and not the
    // third in time.
    EXPECT_EQ(timeline.marked[0].bucket, 0u);
    EXPECT_EQ(timeline.marked[0].at, -2500);
}

}  // namespace
}  // namespace droidtail
