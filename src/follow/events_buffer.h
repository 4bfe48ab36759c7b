#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "follow/crash.h"
#include "model/log_record.h"
#include "utils/text.h"

namespace droidtail {

/// What a record of logcat's events buffer says of a process: the activity
/// manager's am_proc_start, am_proc_died, am_kill, am_crash and am_anr.
/// Views into the record's message.
struct EventsProcessRecord {
    enum class Kind { Start, Death, Crash, Anr };
    Kind kind = Kind::Start;
    std::string_view pid;
    std::string_view process;
    std::string_view uid;     ///< a start's
    std::string_view target;  ///< a start's component, without its braces (empty when none)
};

/// Whether the tag may be one of the activity manager's events: checked on
/// every record, so it looks at three bytes.
inline bool may_be_events_process_tag(std::string_view tag) { return tag.size() >= 6 && tag.starts_with("am_"); }

/// The process record the events buffer's record is, if it is one (the user
/// field, which Android 4.2 added, may be there or not).
std::optional<EventsProcessRecord> read_events_process_record(const LogRecord& record);

/// An events buffer's crash or ANR as the crash stages name it (a Java crash's
/// first line, an ANR); none for any other record.
CrashHeader events_crash_header(const EventsProcessRecord& told);

/// The starts and deaths told by the log's text messages and by the events
/// buffer, so that a process whose start both tell (logcat -b all, or the
/// sections of a bug report) gets one banner: each telling of one matches one
/// of the other.
class LifecycleLedger {
public:
    enum class Source { Text, Events };
    /// Notes a start (or a death) of `pid` told by `source`; false when the
    /// other source told it already.
    bool note(Source source, bool start, std::string_view pid);

private:
    /// Tellings not matched yet, by source, keyed "S" or "D" and the PID.
    std::unordered_map<std::string, int, TextHash, std::equal_to<>> told_[2];
    std::string key_;
    /// A bound for a log whose tellings never match.
    static constexpr std::size_t MAX_TOLD = 4096;
};

}  // namespace droidtail
