#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "follow/crash.h"
#include "follow/log_clock.h"
#include "follow/query.h"
#include "follow/time_window.h"
#include "model/log_record.h"
#include "model/state.h"

namespace droidtail {

/// Which records belong to the crash, tombstone or ANR report open (is:crash):
/// from the line that opens one, the lines of its PID and tag after it.
class OpenReport {
public:
    /// Takes the next record, `crash` its crash line if any; whether it belongs to a report.
    bool holds(const LogRecord& record, const CrashHeader& crash);

private:
    std::string pid_;  ///< the PID and tag of the report open, while its lines come
    std::string tag_;
};

/// The session's last filter: the -q queries and the --since/--until window,
/// on the records that the other filters keep.
class QueryFilter {
public:
    QueryFilter(std::optional<Query> query, std::optional<TimeWindow> window, TimeAnchor anchor)
        : query_(std::move(query)),
          window_(std::move(window)),
          anchor_(anchor),
          clock_(anchor.now),
          reads_time_(window_ || (query_ && query_->reads_age())),
          reads_crash_(query_ && query_->reads_crash()) {}

    /// Reads the time of each record in reading order, before any filter drops it.
    void observe(const LogRecord& record) {
        if (reads_time_) stamp_ = clock_.advance(record);
    }
    /// Whether the record that observe read last is kept; `owner` is the PID it is shown under.
    /// Inline: it runs on every record shown, and is often one quick test.
    bool keeps(const LogRecord& record, std::string_view owner, const CrashHeader& crash, const State& state) {
        const bool crash_line = reads_crash_ && report_.holds(record, crash);
        if (reads_time_ && !within_window()) return false;
        if (!query_) return true;
        const LogStamp reference = query_->reads_age() ? age_reference() : 0;
        return query_->matches(QueryRecord{record, owner, crash_line, stamp_, reference}, state);
    }

private:
    /// Whether the record's time is within the window (a record without one is kept).
    bool within_window();
    /// Where an age: term counts back from.
    LogStamp age_reference() const;
    /// Says once that records without a time are kept.
    void note_timeless();

    std::optional<Query> query_;
    std::optional<TimeWindow> window_;
    TimeAnchor anchor_;
    LogClock clock_;
    std::optional<LogStamp> stamp_;
    OpenReport report_;
    bool reads_time_;   ///< a window or an age: records' times are read
    bool reads_crash_;  ///< is:crash: the report open is followed
    bool noted_ = false;
};

}  // namespace droidtail
