/*
 * Puts records on a time axis and writes moments as labels. record_moment turns a date and time
 * into one millisecond count, and make_timeline takes those counts, one a record, and sorts them
 * into equal intervals. If every record has a time, the intervals are of time, after kept_span has
 * cut stray moments off the ends; a single -1 makes them intervals of records instead. Moments,
 * error flags and incident indexes are tied together by record index, so the moments must stay in
 * the order read.
 */
#include "view/summary_timeline.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace droidtail {

namespace {

constexpr std::int64_t SECOND = 1000;
constexpr std::int64_t MINUTE = 60 * SECOND;
constexpr std::int64_t HOUR = 60 * MINUTE;
constexpr std::int64_t DAY = 24 * HOUR;

// Intervals that read well on an axis, smallest first.
constexpr std::array<std::int64_t, 31> NICE_INTERVALS = {
    1,          2,          5,           10,          20,          50,          100,         200,
    500,        SECOND,     2 * SECOND,  5 * SECOND,  10 * SECOND, 15 * SECOND, 30 * SECOND, MINUTE,
    2 * MINUTE, 5 * MINUTE, 10 * MINUTE, 15 * MINUTE, 30 * MINUTE, HOUR,        2 * HOUR,    3 * HOUR,
    6 * HOUR,   12 * HOUR,  DAY,         2 * DAY,     7 * DAY,     30 * DAY,    365 * DAY,
};

/// The number at the start of `text` of exactly `digits` digits, advanced past it and one separator.
bool take_number(std::string_view& text, std::size_t digits, int& value) {
    // All `digits` characters must be digits: "1a" stops the parse early and fails. The character
    // after them is dropped unchecked, so ":", "-" and "." all serve as separators, and a number
    // at the very end needs none.
    if (text.size() < digits) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + digits, value);
    if (error != std::errc() || end != text.data() + digits) return false;
    text.remove_prefix(std::min(text.size(), digits + 1));
    return true;
}

/// Days from 1970-01-01 of a civil date (the proleptic Gregorian calendar).
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
    // Years are counted from March, which puts the leap day at the end of the year and keeps it
    // out of the month arithmetic. 2000-03-01 falls on the first day of era 5: 5 * 146097 - 719468
    // = 11017.
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yoe = static_cast<unsigned>(year - era * 400);
    // Days before the month, with March as 0: April is 1 and gives (153 + 2) / 5 = 31.
    const unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

/// The month and day of a day counted from 1970-01-01.
std::pair<unsigned, unsigned> month_day_of(std::int64_t days) {
    // Undoes days_from_civil step by step with the same March years: 11017 leads back to era 5,
    // day 0, which is 03-01. The year is not returned, as labels do not show it.
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned day = doy - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    return {month, day};
}

std::string two_digits(std::int64_t value) {
    return std::string{static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
}

/// The first and past-the-last index of the sorted moments kept on the
/// timeline: a few at either end that lie beyond a gap wider than all the
/// rest (a clock set after boot, a log of another day) would leave the rest a
/// column or two.
std::pair<std::size_t, std::size_t> kept_span(const std::vector<std::int64_t>& sorted) {
    std::size_t low = 0;
    std::size_t high = sorted.size();
    // One in a hundred at most, but always at least one: 50 records may lose 1, and 1000 may lose
    // 10.
    const std::size_t most_left_out = std::max<std::size_t>(1, sorted.size() / 100);
    // More than two must remain, so that the neighbours read below exist and at least two moments
    // are kept. A single moment skips the loop and is kept.
    while (high - low > 2 && low + (sorted.size() - high) < most_left_out) {
        const std::int64_t front_gap = sorted[low + 1] - sorted[low];
        const std::int64_t back_gap = sorted[high - 1] - sorted[high - 2];
        // The wider of the two end gaps is tried first. It must exceed an hour and also the whole
        // span that would remain: one record a day before an hour of others goes, since 24 hours
        // outweigh that hour.
        if (front_gap >= back_gap && front_gap > HOUR && front_gap > sorted[high - 1] - sorted[low + 1]) {
            ++low;
        } else if (back_gap > HOUR && back_gap > sorted[high - 2] - sorted[low]) {
            --high;
        } else {
            break;
        }
    }
    return {low, high};
}

void fill_by_time(SummaryData::Timeline& timeline, const std::vector<std::int64_t>& moments,
                  const std::vector<bool>& errors, const std::vector<std::size_t>& incidents, std::size_t columns) {
    // A copy is sorted, because `moments` is still looked up by record index below.
    std::vector<std::int64_t> sorted = moments;
    std::sort(sorted.begin(), sorted.end());
    const auto [low, high] = kept_span(sorted);
    const std::int64_t first = sorted[low];
    const std::int64_t last = sorted[high - 1];
    timeline.first = first;
    timeline.last = last;
    timeline.left_out = low + (sorted.size() - high);
    // If both ends lost records, the earliest one of all is named; otherwise the first one past
    // the end.
    if (timeline.left_out) timeline.left_out_first = moment_label(low ? sorted.front() : sorted[high], true, true);
    // Intervals start at multiples of their length, so a span can touch one more than its length
    // suggests: 10:00:50 to 10:02:10 is 80 seconds but takes three intervals of a minute.
    const auto buckets_for = [&](std::int64_t interval) {
        return static_cast<std::size_t>((last - first / interval * interval) / interval + 1);
    };
    std::int64_t interval = NICE_INTERVALS.back();
    // The first that fits is the finest that fits. For 10:00 to 11:00 in 73 columns, 30 seconds
    // would take 121 intervals and a minute takes 61, so a minute is chosen.
    for (const std::int64_t nice : NICE_INTERVALS) {
        if (buckets_for(nice) <= columns) {
            interval = nice;
            break;
        }
    }
    if (buckets_for(interval) > columns) interval = (last - first) / static_cast<std::int64_t>(columns) + 1;
    timeline.interval = interval;
    timeline.start = first / interval * interval;
    const std::size_t count = buckets_for(interval);
    timeline.all.assign(count, 0);
    timeline.errors.assign(count, 0);
    const auto bucket_of = [&](std::int64_t moment) {
        return static_cast<std::size_t>((moment - timeline.start) / interval);
    };
    for (std::size_t i = 0; i < moments.size(); ++i) {
        // Moments cut by kept_span are more than an hour from the kept ones, so comparing values
        // finds exactly those. Without this check their interval would lie outside the vectors.
        if (moments[i] < first || moments[i] > last) continue;
        ++timeline.all[bucket_of(moments[i])];
        if (errors[i]) ++timeline.errors[bucket_of(moments[i])];
    }
    for (const std::size_t record : incidents) {
        const std::int64_t moment = moments[record];
        if (moment >= first && moment <= last) timeline.marked.push_back({bucket_of(moment), moment});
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

std::int64_t record_moment(std::string_view date, std::string_view time) {
    int hours = 0, minutes = 0, seconds = 0, year = 2000, month = 0, day = 0;
    if (!take_number(time, 2, hours) || !take_number(time, 2, minutes) || !take_number(time, 2, seconds)) return -1;
    int millis = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        // Missing digits count as 0 and those past the third are ignored: ".7" is 700 ms and
        // ".123456" is 123 ms.
        millis = millis * 10 + (i < time.size() && time[i] >= '0' && time[i] <= '9' ? time[i] - '0' : 0);
    }
    // A date without a year is put in a leap year, so that 02-29 has a place.
    if (date.size() > 5 && !take_number(date, 4, year)) return -1;
    // A failed parse may have filled in one of the two, so both are set again. An unreadable date
    // keeps its time on 01-01 instead of giving -1, which would put the whole timeline on records.
    if (!take_number(date, 2, month) || !take_number(date, 2, day)) month = 1, day = 1;
    if (month < 1 || month > 12 || day < 1 || day > 31) month = 1, day = 1;
    const std::int64_t days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    return days * DAY + hours * HOUR + minutes * MINUTE + seconds * SECOND + millis;
}

std::string moment_label(std::int64_t moment, bool with_date, bool with_ms) {
    // Rounded down for moments before 1970 too, so the time of day is never negative: -1 becomes
    // 23:59:59.999 of the day before.
    const std::int64_t days = moment >= 0 ? moment / DAY : (moment - DAY + 1) / DAY;
    const std::int64_t of_day = moment - days * DAY;
    std::string label;
    if (with_date) {
        const auto [month, day] = month_day_of(days);
        label = two_digits(month) + "-" + two_digits(day) + " ";
    }
    label +=
        two_digits(of_day / HOUR) + ":" + two_digits(of_day / MINUTE % 60) + ":" + two_digits(of_day / SECOND % 60);
    // Adding 1000 and dropping the first digit keeps the leading zeros: 7 becomes 1007, then
    // "007".
    if (with_ms) label += "." + std::to_string(of_day % SECOND + 1000).substr(1);
    return label;
}

SummaryData::Timeline make_timeline(const std::vector<std::int64_t>& moments, const std::vector<bool>& errors,
                                    const std::vector<std::size_t>& incidents, std::size_t columns) {
    SummaryData::Timeline timeline;
    // Both ways of filling divide by the columns or compare with them, so there must be at least
    // one.
    columns = std::max<std::size_t>(columns, 1);
    if (moments.empty()) return timeline;
    timeline.by_time = std::none_of(moments.begin(), moments.end(), [](std::int64_t moment) { return moment < 0; });
    if (timeline.by_time) {
        fill_by_time(timeline, moments, errors, incidents, columns);
    } else {
        fill_by_records(timeline, errors, incidents, columns);
    }
    std::sort(timeline.marked.begin(), timeline.marked.end());
    const auto same_interval = [](const auto& a, const auto& b) { return a.interval == b.interval; };
    // Only neighbours are compared, hence the sort before it. One mark an interval is what
    // draw_timeline counts on when it spaces them.
    timeline.marked.erase(std::unique(timeline.marked.begin(), timeline.marked.end(), same_interval),
                          timeline.marked.end());
    return timeline;
}

}  // namespace droidtail
