#pragma once

#include <string_view>

#include "model/log_level.h"

namespace droidtail {

/// The layouts of log line that droidtail reads. The Studio ones are lines of
/// Android Studio's Logcat window: Standard view (date, PID-TID, tag, package),
/// Compact view (time, level and message alone), and its view before 2022
/// ("DATE TIME PID-TID/PACKAGE L/TAG: message"). Tag and Process are logcat's
/// `-v tag` and `-v process`; Eclipse is a copy of Eclipse's DDMS Logcat view.
enum class LogFormat { Brief, Time, Threadtime, StudioStandard, StudioCompact, StudioLegacy, Tag, Process, Eclipse };

/// One log line parsed once: the stages read these fields, never the raw text.
/// Every field views the line it was parsed from.
struct LogRecord {
    LogFormat format = LogFormat::Brief;
    char letter = 'V';                   ///< the level letter as written
    LogLevel level = LogLevel::Verbose;  ///< A ranks as Fatal, a letter outside the six as Verbose
    /// A capture's line that was no record, taken as a later line of the record
    /// above it: its fields are that record's, its message the line.
    bool continued = false;
    std::string_view tag;  ///< stripped of white space
    std::string_view pid;
    std::string_view message;  ///< the rest of the line
    std::string_view time;     ///< "HH:MM:SS.fff…" as written, when the format has a time
    std::string_view date;     ///< "MM-DD" or "YYYY-MM-DD", with the time
    std::string_view zone;     ///< "+0100" when the line carries a zone
    std::string_view tid;      ///< threadtime and Studio Standard only
    std::string_view uid;      ///< with logcat's uid modifier: threadtime, brief, time and process
    std::string_view package;  ///< the process name Android Studio printed (Studio Standard), "pid-N" included

    /// Every field the same text.
    bool operator==(const LogRecord&) const = default;
};

/// A capture's line that had no record above it to continue: it has no level,
/// tag or PID (its letter is a blank), its message is the line.
inline bool is_unattributed(const LogRecord& record) { return record.continued && record.letter == ' '; }

}  // namespace droidtail
