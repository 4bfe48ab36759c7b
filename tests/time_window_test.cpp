/*
 * Checks how log timestamps become millisecond stamps and how those stamps are held against a time
 * window. A log clock turns each record's date and time into a stamp and supplies the year when
 * the line has none, so its answers depend on the records read before. Time specs are parsed from
 * text first, then a window resolves them against an anchor: the current time for live input, or
 * the log's first stamp. Expected stamps are built from civil dates, independently of the parser.
 */
#include "follow/time_window.h"

#include <gtest/gtest.h>

#include "input/log_format.h"

namespace droidtail {
namespace {

LogStamp at(int year, int month, int day, int hours, int minutes, int seconds = 0, int ms = 0) {
    return days_from_civil(year, month, day) * MS_PER_DAY + ((hours * 60 + minutes) * 60 + seconds) * 1000 + ms;
}

// The clock is taken by reference and carries state from call to call, so the order of calls
// within a test matters.
std::optional<LogStamp> stamp_of(LogClock& clock, const std::string& line) {
    const auto record = parse_log_line(line);
    EXPECT_TRUE(record) << line;
    return clock.advance(*record);
}

TEST(LogClock, KeepsReadingOrderAcrossTheNewYear) {
    LogClock clock(at(2025, 3, 1, 12, 0));
    // Read as 2025, this date would lie ten months after the clock's start in March 2025, so it
    // falls in 2024.
    EXPECT_EQ(stamp_of(clock, "12-31 23:59:59.999  1  1 I A: x"), at(2024, 12, 31, 23, 59, 59, 999));
    // Digits past the millisecond are dropped: .123456 gives 123.
    EXPECT_EQ(stamp_of(clock, "01-01 00:00:00.123456  1  1 I A: x"), at(2025, 1, 1, 0, 0, 0, 123));
    // A record a little out of order stays in its year.
    EXPECT_EQ(stamp_of(clock, "12-31 23:59:58.000  1  1 I A: x"), at(2024, 12, 31, 23, 59, 58));
    EXPECT_EQ(stamp_of(clock, "I/A( 1): brief"), std::nullopt);
    EXPECT_EQ(stamp_of(clock, "2019-06-01 08:00:00.000  1  1 I A: x"), at(2019, 6, 1, 8, 0));
    // First and last follow reading order, not time: the 2019 record is the earliest stamp, yet it
    // is the last.
    EXPECT_EQ(clock.first(), at(2024, 12, 31, 23, 59, 59, 999));
    EXPECT_EQ(clock.last(), at(2019, 6, 1, 8, 0));
    EXPECT_EQ(civil_of(at(2024, 2, 29, 1, 2, 3, 4)).day, 29);
}

TEST(LogClock, RecordsInOneSecondReadTheirFractionsAsAFreshClockReadsThem) {
    // The list mixes malformed, short and missing fractions with a change of date, a step back by
    // a second and an explicit year, so anything the clock keeps from one record must not leak
    // into the next.
    const std::pair<std::string_view, std::string_view> dates_and_times[] = {
        {"05-04", "10:20:30.100"}, {"05-04", "10:20:30.25"},  {"05-04", "10:20:30.999999"},
        {"05-04", "10:20:30.1x3"}, {"05-04", "10:20:30."},    {"05-04", "10:20:30"},
        {"05-04", "10:20:30.007"}, {"05-05", "10:20:30.008"}, {"05-05", "10:20:30.009"},
        {"05-05", "10:20:31.000"}, {"05-05", "10:20:30.500"}, {"2026-05-05", "10:20:30.501"},
        {"05-05", "10:20:30.502"},
    };
    LogClock clock(at(2026, 6, 1, 0, 0));
    for (const auto& [date, time] : dates_and_times) {
        LogRecord record;
        record.date = date;
        record.time = time;
        // A clock that reads this record alone gives it the same stamp.
        LogClock fresh(at(2026, 6, 1, 0, 0));
        EXPECT_EQ(clock.advance(record), fresh.advance(record)) << date << " " << time;
    }
    EXPECT_EQ(clock.last(), at(2026, 5, 5, 10, 20, 30, 502));
}

struct SpecCase {
    std::string text;
    std::optional<TimeSpec> spec;
};

class TimeSpecs : public ::testing::TestWithParam<SpecCase> {};

TEST_P(TimeSpecs, Parse) { EXPECT_EQ(parse_time_spec(GetParam().text), GetParam().spec) << GetParam().text; }

// Times of day are milliseconds since midnight: 23:59:30.5 is 86,370.5 seconds, hence 86'370'500.
// One-digit hours, hour 24, month 13, a number without a unit and trailing words are all rejected.
INSTANTIATE_TEST_SUITE_P(
    Window, TimeSpecs,
    ::testing::Values(SpecCase{"10m", TimeSpec{TimeSpec::Kind::Ago, 600'000, std::nullopt}},
                      SpecCase{"1h30s", TimeSpec{TimeSpec::Kind::Ago, 3'630'000, std::nullopt}},
                      SpecCase{"12-31 23:59:30.5",
                               TimeSpec{TimeSpec::Kind::DateTime, 0, std::nullopt, 12, 31, 86'370'500}},
                      SpecCase{"2024-01-02 03:04", TimeSpec{TimeSpec::Kind::DateTime, 0, 2024, 1, 2, 11'040'000}},
                      SpecCase{"07:05:01", TimeSpec{TimeSpec::Kind::TimeOfDay, 0, std::nullopt, 0, 0, 25'501'000}},
                      SpecCase{"7:05", std::nullopt}, SpecCase{"24:00", std::nullopt},
                      SpecCase{"13-01 10:00", std::nullopt}, SpecCase{"10", std::nullopt}, SpecCase{"", std::nullopt},
                      SpecCase{"10m ago", std::nullopt}));

TEST(TimeWindow, LiveATimeOfDayIsTodayAndAStartToComeIsYesterdays) {
    const LogStamp now = at(2025, 3, 1, 12, 0);
    // At noon, 13:00 is still to come, so the start moves back to 02-28 while the end stays on
    // 03-01. Both bounds are inclusive.
    TimeWindow window(parse_time_spec("13:00"), parse_time_spec("13:00"), TimeAnchor{std::nullopt, now, true});
    EXPECT_FALSE(window.contains(at(2025, 2, 28, 12, 59), now));
    EXPECT_TRUE(window.contains(at(2025, 2, 28, 13, 0), now));
    EXPECT_TRUE(window.contains(at(2025, 3, 1, 13, 0), now));
    EXPECT_FALSE(window.contains(at(2025, 3, 1, 13, 1), now));
    EXPECT_EQ(TimeWindow(parse_time_spec("13:00"), std::nullopt, TimeAnchor{std::nullopt, now, true}).logcat_start(),
              "02-28 13:00:00.000");
    EXPECT_EQ(TimeWindow(parse_time_spec("90s"), std::nullopt, TimeAnchor{std::nullopt, now, true}).logcat_start(),
              "03-01 11:58:30.000");
}

TEST(TimeWindow, ADateWithoutAYearIsTheOneNearestTheLog) {
    // From 22:00 on New Year's Eve, 01-01 01:00 is three hours ahead in 2025 but almost a year
    // back in 2024, so 2025 is chosen.
    const LogStamp first = at(2024, 12, 31, 22, 0);
    TimeWindow window(parse_time_spec("01-01 01:00"), std::nullopt, TimeAnchor{first, first, false});
    EXPECT_FALSE(window.contains(at(2025, 1, 1, 0, 59), first));
    EXPECT_TRUE(window.contains(at(2025, 1, 1, 1, 0), first));
}

}  // namespace
}  // namespace droidtail
