#include "follow/log_clock.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace droidtail {

namespace {

constexpr LogStamp MS_PER_SECOND = 1000;
constexpr LogStamp MS_PER_MINUTE = 60 * MS_PER_SECOND;
constexpr LogStamp MS_PER_HOUR = 60 * MS_PER_MINUTE;
// A date that goes back further than this, in reading order, is in the next year.
constexpr LogStamp NEW_YEAR_JUMP = 183 * MS_PER_DAY;

// Compares with the ASCII digits directly, so a negative char from non-ASCII text is harmless,
// which it would not be for std::isdigit.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

/// The number of `count` digits at `pos`; nullopt when they are not all digits.
std::optional<int> number_at(std::string_view text, std::size_t pos, std::size_t count) {
    // Text that is too short gives nullopt, so callers may ask for a field before they check the
    // length.
    if (pos + count > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (!is_digit(text[i])) return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

/// A fraction of a second of any length, as milliseconds: its first three digits count.
std::optional<LogStamp> parse_fraction(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    LogStamp ms = 0;
    LogStamp scale = 100;
    for (const char c : digits) {
        if (!is_digit(c)) return std::nullopt;
        ms += (c - '0') * scale;
        scale /= 10;
    }
    return ms;
}

/// Whether `time` is "HH:MM:SS." and a fraction: a time that can fall in the second before it.
bool has_fraction(std::string_view time) { return time.size() > 9 && time[8] == '.'; }

struct MonthDay {
    std::optional<int> year;
    int month = 0;
    int day = 0;
};

/// A record's "MM-DD" or "YYYY-MM-DD".
std::optional<MonthDay> parse_date(std::string_view date) {
    MonthDay parsed;
    // "2024-03-05" gives up its year and first dash here, and the "03-05" left over takes the same
    // path as a short date.
    if (date.size() == 10) {
        parsed.year = number_at(date, 0, 4);
        if (!parsed.year) return std::nullopt;
        date.remove_prefix(5);
    }
    const auto month = number_at(date, 0, 2);
    const auto day = number_at(date, 3, 2);
    if (date.size() != 5 || !month || !day) return std::nullopt;
    parsed.month = *month;
    parsed.day = *day;
    return parsed;
}

}  // namespace

// Counting from March puts the leap day at the end of the year. For 1970-01-01 the year becomes
// 1969, the era 4, the year of the era 369 and the day of the year 306; the day of the era is
// 135080, and 4 * 146097 + 135080 - 719468 is 0.
std::int64_t days_from_civil(int year, int month, int day) {
    // Howard Hinnant's days_from_civil, months counted from March.
    year -= month <= 2 ? 1 : 0;
    // Division truncates toward zero, so negative years are shifted by 399 to round down.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t year_of_era = year - era * 400;
    const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

CivilTime civil_of(LogStamp stamp) {
    // Rounds down for stamps before 1970: -1 falls on day -1 with 86399999 ms of that day gone.
    std::int64_t days = stamp / MS_PER_DAY - (stamp % MS_PER_DAY < 0 ? 1 : 0);
    CivilTime civil;
    civil.time_of_day = stamp - days * MS_PER_DAY;
    // Howard Hinnant's civil_from_days.
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t day_of_era = days - era * 146097;
    // Takes out the leap days before dividing by 365. Day 1460, the leap day ending the fourth
    // year, gives 1459 / 365 = 3, where a plain division would give 4.
    const std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::int64_t month_index = (5 * day_of_year + 2) / 153;
    civil.day = static_cast<int>(day_of_year - (153 * month_index + 2) / 5 + 1);
    // Index 0 is March, so 10 and 11 are January and February, which belong to the next civil
    // year.
    civil.month = static_cast<int>(month_index < 10 ? month_index + 3 : month_index - 9);
    civil.year = static_cast<int>(year_of_era + era * 400 + (civil.month <= 2 ? 1 : 0));
    return civil;
}

LogStamp local_now() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    ::localtime_r(&now.tv_sec, &local);
    // Adding the offset from UTC makes the stamp read like the wall clock, as the log's own dates
    // do.
    return (static_cast<LogStamp>(now.tv_sec) + local.tm_gmtoff) * MS_PER_SECOND + now.tv_nsec / 1'000'000;
}

DurationReading read_duration(std::string_view text) {
    if (text.empty()) return {};
    DurationReading reading;
    LogStamp total = 0;
    bool too_long = false;
    while (!text.empty()) {
        std::size_t digits = 0;
        LogStamp amount = 0;
        while (digits < text.size() && is_digit(text[digits])) {
            // Past the longest duration taken the digits are still read, to tell a long one from a malformed one.
            amount = std::min(amount * 10 + (text[digits++] - '0'), MAX_DURATION + 1);
        }
        if (digits == 0 || digits == text.size()) return {};
        LogStamp unit = 0;
        switch (text[digits]) {
            case 's': unit = MS_PER_SECOND; break;
            case 'm': unit = MS_PER_MINUTE; break;
            case 'h': unit = MS_PER_HOUR; break;
            case 'd': unit = MS_PER_DAY; break;
            default: return {};
        }
        too_long = too_long || amount > (MAX_DURATION - total) / unit;
        if (!too_long) total += amount * unit;
        text.remove_prefix(digits + 1);
    }
    if (too_long) {
        reading.out_of_range = true;
    } else {
        reading.duration = total;
    }
    return reading;
}

std::optional<LogStamp> parse_duration(std::string_view text) { return read_duration(text).duration; }

std::optional<LogStamp> parse_time_of_day(std::string_view text) {
    const auto hours = number_at(text, 0, 2);
    const auto minutes = number_at(text, 3, 2);
    if (!hours || !minutes || text.size() < 5 || text[2] != ':' || *hours > 23 || *minutes > 59) return std::nullopt;
    LogStamp stamp = *hours * MS_PER_HOUR + *minutes * MS_PER_MINUTE;
    if (text.size() == 5) return stamp;
    const auto seconds = number_at(text, 6, 2);
    if (text[5] != ':' || !seconds || *seconds > 60) return std::nullopt;
    stamp += *seconds * MS_PER_SECOND;
    if (text.size() == 8) return stamp;
    if (text[8] != '.') return std::nullopt;
    const auto fraction = parse_fraction(text.substr(9));
    if (!fraction) return std::nullopt;
    return stamp + *fraction;
}

std::optional<LogStamp> LogClock::advance(const LogRecord& record) {
    if (record.date.empty()) return std::nullopt;
    // A date as the last record's falls on its day: less than a day away, no year can change.
    const bool same_day = last_ && record.date == std::string_view(last_date_, last_date_size_);
    // Most records fall in the second of the one before: only their fraction is read.
    if (same_day && has_fraction(record.time) &&
        std::memcmp(record.time.data(), last_second_text_, sizeof last_second_text_) == 0) {
        const auto fraction = parse_fraction(record.time.substr(9));
        if (!fraction) return std::nullopt;
        last_ = last_second_ + *fraction;
        return last_;
    }
    const auto time_of_day = parse_time_of_day(record.time);
    if (time_of_day && same_day) {
        last_ = last_day_ + *time_of_day;
        remember_second(record.time, *time_of_day);
        return last_;
    }
    const auto date = parse_date(record.date);
    if (!date || !time_of_day) return std::nullopt;
    int year = date->year.value_or(year_.value_or(year_of(now_)));
    LogStamp stamp = days_from_civil(year, date->month, date->day) * MS_PER_DAY + *time_of_day;
    if (!date->year) {
        if (!year_ && stamp > now_ + MS_PER_DAY) {
            stamp = days_from_civil(--year, date->month, date->day) * MS_PER_DAY + *time_of_day;
        } else if (last_ && stamp < *last_ - NEW_YEAR_JUMP) {
            stamp = days_from_civil(++year, date->month, date->day) * MS_PER_DAY + *time_of_day;
        } else if (last_ && stamp > *last_ + NEW_YEAR_JUMP) {
            // A record from before the new year, read after it: the year goes on.
            stamp = days_from_civil(year - 1, date->month, date->day) * MS_PER_DAY + *time_of_day;
        }
        year_ = year;
    } else {
        year_ = *date->year;
    }
    if (!first_) first_ = stamp;
    last_ = stamp;
    last_day_ = stamp - *time_of_day;
    last_date_size_ = record.date.copy(last_date_, sizeof last_date_);
    remember_second(record.time, *time_of_day);
    return stamp;
}

void LogClock::remember_second(std::string_view time, LogStamp time_of_day) {
    if (!has_fraction(time)) {
        last_second_text_[0] = '\0';  // no time of "HH:MM:SS" matches
        return;
    }
    std::memcpy(last_second_text_, time.data(), sizeof last_second_text_);
    last_second_ = last_day_ + time_of_day / MS_PER_SECOND * MS_PER_SECOND;
}

}  // namespace droidtail
