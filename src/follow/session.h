#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "follow/events.h"
#include "follow/query_filter.h"
#include "follow/tombstone.h"
#include "model/cli_args.h"
#include "model/state.h"
#include "utils/line_scan.h"

namespace droidtail {

/// Decides what each line of the log means, and hands it to a view as an
/// event: a record shown (and under which PID), a followed process's start or
/// death, the end of the input. Owns what lives from line to line for that:
/// the tombstone being followed, a Java crash's first line held back, the ANR
/// report being shown, and the PID map's updates. Knows nothing of drawing.
class Session {
public:
    Session(State& state, const CliArgs& args, EventSink& sink) : state_(state), args_(args), sink_(sink) {}

    /// Takes one trimmed input line.
    void feed(std::string_view line) { feed(line, scan_line(line)); }
    /// The same with what a scan of the line found, so the stages skip what cannot apply.
    void feed(std::string_view line, const LineFacts& facts);

    /// Keeps only the records that `filter` keeps too (-q, --since, --until); it outlives the session.
    void use_query(QueryFilter& filter) { query_ = &filter; }

    /// Releases what is still held (a tombstone cut short) and ends the input.
    void finish();

    /// Whether any line so far was a log record.
    bool read_a_record() const { return read_a_record_; }
    /// Whether any line so far held more than white space.
    bool read_a_line() const { return read_a_line_; }

private:
    /// Decides one parsed record: `forced_owner` is the PID it is shown under
    /// when it belongs to another process's crash.
    void decide(std::string_view line, const LogRecord& record, std::optional<std::string_view> forced_owner,
                const LineFacts& facts);
    /// The start and death stages: whether the record was one (its event handed out).
    bool follow_lifecycle(std::string_view line, const LogRecord& record, const LineFacts& facts);
    /// Whether the record belongs to a followed app's ANR report, shown whatever its PID.
    bool in_followed_anr(const LogRecord& record, const CrashHeader& crash);
    /// A Java crash's "Process:" line names a followed process: its PID is
    /// followed, and the crash's first line, dropped just before, is shown.
    void follow_java_crash(const LogRecord& record, const CrashHeader& crash);

    State& state_;
    const CliArgs& args_;
    EventSink& sink_;
    TombstoneTracker tombstones_;
    /// A Java crash's first line dropped because its PID was not followed (yet).
    std::optional<HeldRecord> java_crash_opener_;
    /// The PID and tag of the ANR report being shown, while its lines come.
    std::string anr_pid_;
    std::string anr_tag_;
    std::string brief_;  ///< a record rewritten as a brief line
    QueryFilter* query_ = nullptr;
    bool read_a_record_ = false;
    bool read_a_line_ = false;
};

}  // namespace droidtail
