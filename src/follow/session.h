#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "follow/events.h"
#include "follow/events_buffer.h"
#include "follow/follow_settings.h"
#include "follow/process_evidence.h"
#include "follow/query_filter.h"
#include "follow/tombstone.h"
#include "model/state.h"
#include "utils/line_scan.h"

namespace droidtail {

class Decoder;

/// Decides what each line of the log means, and hands it to a view as an
/// event: a record shown (and under which PID), a followed process's start or
/// death, the end of the input. Owns what lives from line to line for that:
/// the tombstone being followed, a Java crash's first line held back, the ANR
/// report being shown, and the PID map's updates. Knows nothing of drawing.
class Session {
public:
    Session(State& state, FollowSettings settings, EventSink& sink)
        : state_(state), settings_(settings), sink_(sink), keeps_empty_messages_(sink.takes_empty_messages()) {}

    /// Takes one trimmed input line.
    void feed(std::string_view line) { feed(line, scan_line(line)); }
    /// The same with what a scan of the line found, so the stages skip what cannot apply.
    void feed(std::string_view line, const LineFacts& facts);

    /// Keeps only the records that `filter` keeps too (-q, --since, --until); it outlives the session.
    void use_query(QueryFilter& filter) { query_ = &filter; }

    /// Releases what is still held (a tombstone cut short) and ends the input.
    void finish();

    /// Names the device whose log this session reads (several devices stream): every event carries it.
    void set_device(std::string_view name);
    /// Names the adb server of that device (--adb-server): every event carries it.
    void set_server(std::string_view spec);

    /// Decodes the frames of the records shown (--mapping, --symbols); null: none is.
    void set_decoder(Decoder* decoder) { decoder_ = decoder; }

    /// Whether any line so far was a log record.
    bool read_a_record() const { return read_a_record_; }
    /// How many lines so far met a pattern's match limit (PCRE2's) and were taken as not matching it.
    std::size_t limited_records() const { return limited_records_; }
    /// Whether any line so far held more than white space.
    bool read_a_line() const { return read_a_line_; }
    /// Until a record was shown to be one: the records that this view takes for
    /// none, their messages empty, and the first line that was no record.
    std::size_t empty_records() const { return empty_records_; }
    std::string_view first_unread_line() const { return first_unread_; }

    /// A capture's line that is no record is shown as a later line of the
    /// record above it (its "continued" set), or as it is when none is above.
    /// The lines fed must come from a source that keeps the line before the last one.
    void keep_unread_lines() { keeps_unread_lines_ = true; }

    /// Follows each PID from its line on (lines counted from 0 as fed).
    void follow_from(std::vector<FollowFrom> follows);

    /// From now on, the PIDs the system's lines name for the followed packages
    /// are noted while some package has not been followed yet.
    void gather_evidence();
    /// The packages never followed, with the PIDs the input named for them.
    std::vector<ProcessEvidence::Named> unfollowed_packages() const;

private:
    /// Decides one parsed record: `forced_owner` is the PID it is shown under
    /// when it belongs to another process's crash.
    void decide(std::string_view line, const LogRecord& record, std::optional<std::string_view> forced_owner,
                const LineFacts& facts);
    /// Hands out `event` with its message decoded (a separate call: most runs decode nothing).
    void record_decoded(RecordEvent event);
    /// The start and death stages: whether the record was one (its event handed out).
    bool follow_lifecycle(std::string_view line, const LogRecord& record, const LineFacts& facts);
    /// An events buffer's start or death of a process: whether the record was one (its event handed out).
    bool follow_events_lifecycle(const LogRecord& record);
    /// An events buffer's crash or ANR of a followed process: its header, the process followed from here.
    CrashHeader follow_events_crash(const LogRecord& record);
    /// Whether the record belongs to a followed app's ANR report, shown whatever its PID.
    bool in_followed_anr(const LogRecord& record, const CrashHeader& crash);
    /// A Java crash's "Process:" line names a followed process: its PID is
    /// followed, and the crash's first line, dropped just before, is shown.
    void follow_java_crash(const LogRecord& record, const CrashHeader& crash);

    State& state_;
    const FollowSettings settings_;
    EventSink& sink_;
    const bool keeps_empty_messages_;  ///< else a line of no message is no record
    Decoder* decoder_ = nullptr;
    TombstoneTracker tombstones_;
    /// A Java crash's first line dropped because its PID was not followed (yet).
    std::optional<OwnedRecord> java_crash_opener_;
    /// The PID and tag of the ANR report being shown, while its lines come.
    std::string anr_pid_;
    std::string anr_tag_;
    /// Marks the package of a followed `process` as followed.
    void note_followed(std::string_view process);
    /// A record of Android Studio's names its process: the PID map learns it, as
    /// from a start (every process with -a, else the followed ones).
    void take_studio_package(const LogRecord& record);

    std::string brief_;  ///< a record rewritten as a brief line
    LifecycleLedger ledger_;
    std::string last_events_death_;  ///< the PID of the events buffer's last death, until a start
    /// The buffer a divider named for the records after it, and the device.
    void note_buffer(std::string_view name);
    std::string buffer_;
    std::string device_;
    std::string server_;
    EventOrigin origin_;  ///< views device_, server_ and buffer_
    /// Takes the follows due at the line being fed.
    void take_due_follows();
    /// feed(), but for the count of the lines that met a match limit.
    void feed_line(std::string_view line, const LineFacts& facts);
    /// feed() when the run has patterns: the line is counted when one meets its match limit.
    [[gnu::noinline]] void feed_counting_limits(std::string_view line, const LineFacts& facts);

    std::optional<ProcessEvidence> evidence_;
    std::vector<FollowFrom> follows_;  ///< by line, still to take
    std::size_t next_follow_ = 0;      ///< the first of follows_ not taken yet
    std::size_t lines_fed_ = 0;
    std::size_t next_follow_line_ = SIZE_MAX;
    std::vector<std::string> followed_packages_;
    QueryFilter* query_ = nullptr;
    bool read_a_record_ = false;
    bool read_a_line_ = false;
    std::size_t limited_records_ = 0;
    std::size_t empty_records_ = 0;
    std::string first_unread_;

    /// The stages of one record, from the PID map's learning to the view.
    void feed_record(std::string_view line, const LogRecord& record, const LineFacts& facts);
    /// A line that is no record: a divider, a record of an empty message this
    /// view shows none of, or (in a capture) a later line of the record above.
    [[gnu::cold, gnu::noinline]] void feed_unread(std::string_view line);
    /// Copies the columns of the last record, whose line was the line before
    /// this one (the source keeps it), for the lines that may continue it.
    [[gnu::cold, gnu::noinline]] void keep_last_head();
    bool keeps_unread_lines_ = false;
    std::string_view last_record_line_;  ///< valid while it is the line before the one fed
    std::size_t last_record_at_ = 0;     ///< its number, from 1; 0: no record above to continue
    std::size_t head_of_ = 0;            ///< the record whose columns head_ holds
    std::string head_;
    std::string continued_;
};

/// Says on standard error, once at a run's end, how many records of its
/// sessions met a pattern's match limit; nothing when none did.
void tell_limited_records(std::span<Session* const> sessions, bool no_color);

}  // namespace droidtail
