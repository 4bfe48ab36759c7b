#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "model/log_record.h"

namespace droidtail {

/// Milliseconds on the log's own clock: its civil date and time read as they
/// are written, with no zone, counted from 1970-01-01 00:00.
using LogStamp = std::int64_t;

inline constexpr LogStamp MS_PER_DAY = 86'400'000;

/// The days from 1970-01-01 to a civil date; a day past the month's end runs into the next month.
std::int64_t days_from_civil(int year, int month, int day);
/// A stamp's civil date and time of day.
struct CivilTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    LogStamp time_of_day = 0;
};
CivilTime civil_of(LogStamp stamp);
inline int year_of(LogStamp stamp) { return civil_of(stamp).year; }

/// The host's time now on the log's clock (local time).
LogStamp local_now();

/// The longest duration taken: 100,000 days, far past any log and far from a stamp's limits.
inline constexpr LogStamp MAX_DURATION = MS_PER_DAY * 100'000;

/// A duration read: its milliseconds, or none (`out_of_range` when it was written
/// as one, but is longer than MAX_DURATION).
struct DurationReading {
    std::optional<LogStamp> duration;
    bool out_of_range = false;
};
/// A duration such as "30s", "5m", "2h", "1d" or "1h30m".
DurationReading read_duration(std::string_view text);
/// The same, nullopt for anything but a duration of at most MAX_DURATION.
std::optional<LogStamp> parse_duration(std::string_view text);

/// "HH:MM", "HH:MM:SS" or "HH:MM:SS.fff…" as milliseconds into the day; nullopt for anything else.
std::optional<LogStamp> parse_time_of_day(std::string_view text);

/// Gives each record its stamp in reading order. A date without a year takes
/// the year of the records before it, and the next year once the date jumps
/// back by more than half a year: a capture that crosses the new year keeps
/// its order. The first such date takes the year of `now`, or the year before
/// when it would lie in the future.
class LogClock {
public:
    explicit LogClock(LogStamp now) : now_(now) {}

    /// The stamp of the next record read; nullopt for a record without a time.
    std::optional<LogStamp> advance(const LogRecord& record);
    /// The stamp of the first and of the last record advanced that had a time.
    std::optional<LogStamp> first() const { return first_; }
    std::optional<LogStamp> last() const { return last_; }

private:
    /// The second of the last record's time, when it has a fraction: the next one in it reads its fraction alone.
    void remember_second(std::string_view time, LogStamp time_of_day);

    LogStamp now_;
    std::optional<int> year_;  ///< the year of dates written without one
    std::optional<LogStamp> first_;
    std::optional<LogStamp> last_;
    LogStamp last_day_ = 0;    ///< the start of the last record's day
    char last_date_[10] = {};  ///< the last record's date as written ("MM-DD" or "YYYY-MM-DD")
    std::size_t last_date_size_ = 0;
    char last_second_text_[8] = {};  ///< the last record's "HH:MM:SS", when its time has a fraction
    LogStamp last_second_ = 0;       ///< the stamp of that second's start
};

}  // namespace droidtail
