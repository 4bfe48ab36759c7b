// The summary's timeline: moments read from record times, intervals fitted to
// the columns, a jump of the clock left out, and captures without times.
#include <gtest/gtest.h>

#include "view/summary_timeline.h"

namespace droidtail {
namespace {

TEST(SummaryTimeline, MomentsAndLabels) {
    const struct {
        const char* date;
        const char* time;
        const char* label;
    } cases[] = {
        {"12-09", "17:05:25.553", "12-09 17:05:25.553"},
        {"2025-02-28", "23:59:59.999123", "02-28 23:59:59.999"},
        {"02-29", "00:00:00.5", "02-29 00:00:00.500"},
        {"", "01:02:03.004", "01-01 01:02:03.004"},
    };
    for (const auto& c : cases) EXPECT_EQ(moment_label(record_moment(c.date, c.time), true, true), c.label) << c.time;
    EXPECT_EQ(record_moment("", ""), -1);
    EXPECT_EQ(record_moment("12-09", "garbage"), -1);
    // Moments count milliseconds, so one second either side of midnight is 2000 apart.
    EXPECT_EQ(record_moment("12-09", "00:00:01.000") - record_moment("12-08", "23:59:59.000"), 2000);
}

// Sixty-one records a minute apart span an hour, so an interval of m minutes needs 60 / m + 1
// columns, both ends counted. One minute needs 61: it fits 61 columns but not 60, where two
// minutes (31 columns) takes over.
TEST(SummaryTimeline, IntervalsFitTheColumnsAndReadWell) {
    const std::int64_t start = record_moment("12-09", "10:00:00.000");
    std::vector<std::int64_t> moments;
    for (int minute = 0; minute <= 60; ++minute) moments.push_back(start + minute * 60000);
    const std::vector<bool> errors(moments.size(), false);
    const struct {
        std::size_t columns;
        std::int64_t interval;
    } cases[] = {{73, 60000}, {61, 60000}, {60, 120000}, {13, 300000}, {5, 15 * 60000}};
    for (const auto& c : cases) {
        const auto timeline = make_timeline(moments, errors, {30}, c.columns);
        EXPECT_EQ(timeline.interval, c.interval) << c.columns;
        EXPECT_LE(timeline.all.size(), c.columns);
        std::size_t total = 0;
        for (const auto count : timeline.all) total += count;
        EXPECT_EQ(total, moments.size());
        ASSERT_EQ(timeline.marked.size(), 1u);
        // The mark is given as record 30, at minute 30, and comes back as an interval index: 15
        // for two-minute intervals, 2 for fifteen.
        EXPECT_EQ(timeline.marked[0].interval, static_cast<std::size_t>(30 * 60000 / c.interval));
    }
}

TEST(SummaryTimeline, AJumpOfTheClockIsLeftOut) {
    // A record stamped before the clock was set, then two hours of records.
    std::vector<std::int64_t> moments = {record_moment("01-01", "00:00:00.036")};
    for (int minute = 0; minute < 120; ++minute)
        moments.push_back(record_moment("12-09", "10:00:00.000") + minute * 60000);
    const auto timeline = make_timeline(moments, std::vector<bool>(moments.size(), false), {}, 70);
    EXPECT_EQ(timeline.left_out, 1u);
    EXPECT_EQ(timeline.left_out_first, "01-01 00:00:00.036");
    EXPECT_EQ(moment_label(timeline.first, true, false), "12-09 10:00:00");
    // Without the stray record 120 minutes remain: 120 columns at one minute, 60 at two, which
    // fits 70.
    EXPECT_EQ(timeline.interval, 2 * 60000);
}

TEST(SummaryTimeline, WithoutTimesItCountsRecords) {
    const std::vector<std::int64_t> moments(100, -1);
    std::vector<bool> errors(100, false);
    errors[99] = true;
    const auto timeline = make_timeline(moments, errors, {99}, 30);
    EXPECT_FALSE(timeline.by_time);
    // Three records an interval would need 34 columns, over the 30 allowed; four need 25. Record
    // 99 then falls in interval 99 / 4 = 24, the last.
    EXPECT_EQ(timeline.interval, 4);
    EXPECT_EQ(timeline.all.size(), 25u);
    EXPECT_EQ(timeline.errors.back(), 1u);
    ASSERT_EQ(timeline.marked.size(), 1u);
    EXPECT_EQ(timeline.marked[0].interval, 24u);
}

}  // namespace
}  // namespace droidtail
