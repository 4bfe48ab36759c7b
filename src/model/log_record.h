#pragma once

#include <string_view>

#include "model/log_level.h"

namespace droidtail {

/// The layouts of log line that droidtail reads. The Studio ones are lines of
/// Android Studio's Logcat window: Standard view (date, PID-TID, tag, package)
/// and Compact view (time, level and message alone).
enum class LogFormat { Brief, Time, Threadtime, StudioStandard, StudioCompact };

/// One log line parsed once: the stages read these fields, never the raw text.
/// Every field views the line it was parsed from.
struct LogRecord {
    LogFormat format = LogFormat::Brief;
    char letter = 'V';                   ///< the level letter as written
    LogLevel level = LogLevel::Verbose;  ///< A ranks as Fatal, a letter outside the six as Verbose
    std::string_view tag;                ///< stripped of white space
    std::string_view pid;
    std::string_view message;  ///< the rest of the line
    std::string_view time;     ///< "HH:MM:SS.fff…" as written, when the format has a time
    std::string_view date;     ///< "MM-DD" or "YYYY-MM-DD", with the time
    std::string_view zone;     ///< "+0100" when the line carries a zone
    std::string_view tid;      ///< threadtime and Studio Standard only
    std::string_view uid;      ///< threadtime with the uid modifier only
    std::string_view package;  ///< the process name Android Studio printed (Studio Standard), "pid-N" included

    /// Every field the same text.
    bool operator==(const LogRecord&) const = default;
};

}  // namespace droidtail
