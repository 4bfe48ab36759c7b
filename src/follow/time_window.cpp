/*
 * Turns the written times of --since and --until into stamps and tests records against them.
 * Parsing only sorts a text into a duration, a date with a clock or a clock alone; resolve later
 * makes it an instant from the anchor and the first record's stamp. The first call to contains
 * settles both bounds for good, so the `first` of later calls changes nothing. logcat_start
 * resolves by itself and leaves that state alone.
 */
#include "follow/time_window.h"

#include <cstdio>
#include <cstdlib>

namespace droidtail {

namespace {

// The farthest a time of day may lie before the first record and still mean the same day.
constexpr LogStamp HALF_DAY = MS_PER_DAY / 2;

bool two_digits_at(std::string_view text, std::size_t pos) {
    return pos + 2 <= text.size() && text[pos] >= '0' && text[pos] <= '9' && text[pos + 1] >= '0' &&
           text[pos + 1] <= '9';
}

// Takes digits only: the callers check them first.
int number(std::string_view text) {
    int value = 0;
    for (const char c : text) value = value * 10 + (c - '0');
    return value;
}

/// "MM-DD" or "YYYY-MM-DD" into `spec`.
bool parse_date_part(std::string_view date, TimeSpec& spec) {
    // Ten characters can only be the form with a year: "2024-03-05" gives 2024 and leaves "03-05"
    // for the checks below.
    if (date.size() == 10) {
        for (std::size_t i = 0; i < 4; ++i) {
            if (date[i] < '0' || date[i] > '9') return false;
        }
        if (date[4] != '-') return false;
        spec.year = number(date.substr(0, 4));
        date.remove_prefix(5);
    }
    if (date.size() != 5 || !two_digits_at(date, 0) || date[2] != '-' || !two_digits_at(date, 3)) return false;
    spec.month = number(date.substr(0, 2));
    spec.day = number(date.substr(3, 2));
    return spec.month >= 1 && spec.month <= 12 && spec.day >= 1 && spec.day <= 31;
}

LogStamp at(int year, int month, int day, LogStamp time_of_day) {
    return days_from_civil(year, month, day) * MS_PER_DAY + time_of_day;
}

LogStamp day_start(LogStamp stamp) { return stamp - civil_of(stamp).time_of_day; }

}  // namespace

std::optional<TimeSpec> parse_time_spec(std::string_view text) {
    TimeSpec spec;
    if (const auto ago = parse_duration(text)) {
        spec.ago = *ago;
        return spec;
    }
    const auto space = text.find(' ');
    const std::string_view clock = space == std::string_view::npos ? text : text.substr(space + 1);
    const auto time_of_day = parse_time_of_day(clock);
    if (!time_of_day) return std::nullopt;
    spec.time_of_day = *time_of_day;
    if (space == std::string_view::npos) {
        spec.kind = TimeSpec::Kind::TimeOfDay;
        return spec;
    }
    spec.kind = TimeSpec::Kind::DateTime;
    if (!parse_date_part(text.substr(0, space), spec)) return std::nullopt;
    return spec;
}

LogStamp TimeWindow::resolve(const TimeSpec& spec, LogStamp first, bool is_until) const {
    switch (spec.kind) {
        case TimeSpec::Kind::Ago: return anchor_.reference() - spec.ago;
        case TimeSpec::Kind::DateTime: {
            if (spec.year) return at(*spec.year, spec.month, spec.day, spec.time_of_day);
            // A date without a year: the year that puts it nearest the log.
            const LogStamp near = anchor_.live ? anchor_.now : first;
            const int year = year_of(near);
            LogStamp best = at(year, spec.month, spec.day, spec.time_of_day);
            // For a log near 2 January 2025, "12-31" is 363 days ahead in 2025 but 2 days back in
            // 2024, so 2024 wins. On a tie the log's own year stays.
            for (const int other : {year - 1, year + 1}) {
                const LogStamp candidate = at(other, spec.month, spec.day, spec.time_of_day);
                if (std::llabs(candidate - near) < std::llabs(best - near)) best = candidate;
            }
            return best;
        }
        case TimeSpec::Kind::TimeOfDay: break;
    }
    if (anchor_.live) {
        // Today's, the device's day; a start still to come today was yesterday's.
        const LogStamp today = day_start(anchor_.now) + spec.time_of_day;
        // At 00:30 a start of 23:00 becomes yesterday's, while an end of 23:00 stays ahead as
        // today's.
        return !is_until && today > anchor_.now ? today - MS_PER_DAY : today;
    }
    // The capture's day; a time long before its first record is on the day after, past midnight.
    const LogStamp same_day = day_start(first) + spec.time_of_day;
    // With a first record at 23:50, 00:10 lies 23 h 40 min before it and moves to the next day;
    // 20:00 lies 3 h 50 min before it and stays.
    return same_day < first - HALF_DAY ? same_day + MS_PER_DAY : same_day;
}

bool TimeWindow::contains(LogStamp stamp, LogStamp first) {
    if (!resolved_) {
        if (since_) since_stamp_ = resolve(*since_, first, false);
        if (until_) until_stamp_ = resolve(*until_, first, true);
        resolved_ = true;
    }
    // Both bounds are inclusive, and one not given leaves its side open.
    return (!since_stamp_ || stamp >= *since_stamp_) && (!until_stamp_ || stamp <= *until_stamp_);
}

std::optional<std::string> TimeWindow::logcat_start() const {
    if (!since_) return std::nullopt;
    const CivilTime civil = civil_of(resolve(*since_, anchor_.now, false));
    const LogStamp ms = civil.time_of_day;
    char text[32];
    // 3'723'004 ms into the day is written 01:02:03.004; the year is left out.
    std::snprintf(text, sizeof text, "%02d-%02d %02d:%02d:%02d.%03d", civil.month, civil.day,
                  static_cast<int>(ms / 3'600'000), static_cast<int>(ms / 60'000 % 60),
                  static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000));
    return std::string(text);
}

}  // namespace droidtail
