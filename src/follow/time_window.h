#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "follow/log_clock.h"

namespace droidtail {

/// A time of --since or --until as written: a duration before now (or before
/// the capture's end), a date and time, or a time of day.
struct TimeSpec {
    enum class Kind { Ago, DateTime, TimeOfDay };
    Kind kind = Kind::Ago;
    LogStamp ago = 0;
    std::optional<int> year;  ///< DateTime, when it is written
    int month = 0;
    int day = 0;
    LogStamp time_of_day = 0;  ///< DateTime and TimeOfDay

    bool operator==(const TimeSpec&) const = default;
};

/// "MM-DD HH:MM[:SS[.mmm]]", "YYYY-MM-DD HH:MM[:SS[.mmm]]", "HH:MM[:SS[.mmm]]" or a
/// duration ("10m"); nullopt for anything else.
std::optional<TimeSpec> parse_time_spec(std::string_view text);

/// What relative times are measured from.
struct TimeAnchor {
    /// The capture's last record, when it was read before; else times are measured from `now`.
    std::optional<LogStamp> end;
    LogStamp now = 0;
    bool live = false;  ///< a time of day is the device's day, not the capture's first record's

    /// Where a duration ("10m", age:) counts back from.
    LogStamp reference() const { return end.value_or(now); }
};

/// The bounds of --since and --until, settled at the first record with a time
/// (a time of day is the day of the capture's first record, or today live).
class TimeWindow {
public:
    TimeWindow(std::optional<TimeSpec> since, std::optional<TimeSpec> until, TimeAnchor anchor)
        : since_(since), until_(until), anchor_(anchor) {}

    /// Whether the record of `stamp` lies in the window; `first` is the first record's stamp.
    bool contains(LogStamp stamp, LogStamp first);

    /// The time at which logcat starts when --since asks for one, live ("MM-DD HH:MM:SS.mmm").
    std::optional<std::string> logcat_start() const;

private:
    LogStamp resolve(const TimeSpec& spec, LogStamp first, bool is_until) const;

    std::optional<TimeSpec> since_;
    std::optional<TimeSpec> until_;
    TimeAnchor anchor_;
    bool resolved_ = false;
    std::optional<LogStamp> since_stamp_;
    std::optional<LogStamp> until_stamp_;
};

}  // namespace droidtail
