#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "follow/crash.h"
#include "model/log_record.h"
#include "model/state.h"
#include "utils/line_scan.h"

namespace droidtail {

/// Where a record came from, where the run knows it: the device's short name
/// when several devices stream, the logcat buffer a divider named. Empty: not known.
struct EventOrigin {
    std::string_view device;
    std::string_view server;  ///< the adb server's HOST:PORT, where one was named
    std::string_view buffer;
};

/// A process start recognised in a log line.
struct ProcessStart {
    std::string started_pid;
    std::string started_uid;
    std::string started_gids;
    std::string started_package;
    std::string started_target;
    std::string_view time = {};  ///< of the line that said so (views it: valid for the call), empty without one
    std::string_view date = {};
    std::string_view device = {};  ///< as in EventOrigin
    std::string_view server = {};
    const LogRecord* said_by = nullptr;  ///< the record that told it (valid for the call); null: none did
};

/// A process death recognised in a message; both absent when none is.
struct ProcessDeath {
    std::optional<std::string> dead_pid;
    std::optional<std::string> dead_process_name;
    std::string_view time = {};  ///< of the line that said so (views it: valid for the call), empty without one
    std::string_view date = {};
    std::string_view device = {};  ///< as in EventOrigin
    std::string_view server = {};
    const LogRecord* said_by = nullptr;  ///< the record that told it (valid for the call); null: none did
};

/// A record the session decided to show, as it is to be shown. Every view
/// into the line stays valid only for the call that hands the event out.
struct RecordEvent {
    std::string_view line;  ///< the trimmed line the record was parsed from
    const LogRecord& record;
    const LineFacts& facts;  ///< what the scan of the line found
    /// The PID the record is shown under: its own, or the followed process
    /// whose crash it belongs to; absent for a backtrace line left ownerless.
    std::optional<std::string_view> owner;
    std::string_view message;  ///< the message as shown (a backtrace may be cut to its frame)
    CrashHeader crash;         ///< the crash or ANR line the record is, if any
    bool opens_crash = false;  ///< a crash marker parts it from the lines above
    const PidMap& pids;        ///< the PID map, for the owner's name
    /// The lines shown in place of the message: its frames retraced or
    /// symbolized (a frame may give several); empty when it is shown as logged.
    std::span<const std::string> decoded = {};
    EventOrigin origin = {};

    /// The process name the PID map knows for the owner (none until a start names it).
    std::optional<std::string_view> owner_name() const {
        if (!owner) return std::nullopt;
        const auto known = pids.find(*owner);
        if (known == pids.end() || known->second.empty()) return std::nullopt;
        return known->second;
    }
};

/// What takes the session's events: a view, one per output format.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void record(const RecordEvent& event) = 0;
    /// A followed process started: the line that said so is not shown.
    virtual void start(const ProcessStart& start) = 0;
    /// A followed process died: the line that said so is not shown.
    virtual void death(const ProcessDeath& death) = 0;
    /// The input ended (or the run was stopped), every held record released.
    virtual void end() {}
    /// Nothing came until the time the view set its QuietAlarm for: what it
    /// holds back for quiet may go out. Told by the read loop, on its thread.
    virtual void quiet() {}
    /// A record met a pattern's match limit (PCRE2's) and was taken as not matching it.
    virtual void pattern_gave_up() {}
    /// Whether a record with an empty message is one to show: a line of
    /// columns would say nothing, a program reading records counts it.
    virtual bool takes_empty_messages() const { return false; }
};

}  // namespace droidtail
