#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "follow/events.h"
#include "model/owned_record.h"

namespace droidtail {

/// One event of the session kept whole past its call: a record as shown, or a
/// process's start or death. The record is an OwnedRecord; what the event adds
/// (its owner, the message as shown, the crash, the origin) are spans of the
/// record's line where they lie in it, else of a text of their own.
struct KeptEvent {
    enum class Kind : std::uint8_t { Record, Start, Death };
    /// What the event adds to its record; a start or a death uses the ones its aliases name.
    enum Field : std::uint8_t {
        Owner,
        OwnerName,
        Shown,
        CrashProcess,
        CrashPid,
        Device,
        Server,
        Buffer,
        Time,
        Date,
        FIELD_COUNT,
        ProcessPid = Owner,  ///< the started or dead process's PID
        ProcessName = OwnerName,
        StartedUid = CrashProcess,
        StartedGids = CrashPid,
        StartedTarget = Shown,
    };
    /// Where a field lies: in the record's line (`in_line`) or in `text`.
    struct Span {
        std::uint32_t at = 0;
        std::uint32_t size : 31 = 0;
        std::uint32_t in_line : 1 = 0;
    };

    std::string_view field(Field name) const {
        const Span span = spans[name];
        return (span.in_line ? record.line() : std::string_view(text)).substr(span.at, span.size);
    }

    OwnedRecord record;  ///< empty for a start or a death
    std::string text;
    std::array<Span, FIELD_COUNT> spans{};
    std::unique_ptr<std::vector<std::string>> decoded;  ///< the decoded lines, when there are any
    Kind kind = Kind::Record;
    CrashLine crash_line = CrashLine::None;
    bool opens_crash = false;
    bool plain = false;      ///< the line's facts: printable ASCII
    bool has_owner = false;  ///< a record shown under an owner; a death naming its PID
    bool has_name = false;   ///< the owner's name known; a death naming its process
};

/// The events the interactive view keeps, oldest first, at most `limit` of
/// them: past it the oldest go. Each keeps its number in the session (from 0),
/// so that a place among them stays valid while the oldest go. A plain store
/// that other views may read: each event is handed back as the session gave it.
class KeptRecords {
public:
    explicit KeptRecords(std::size_t limit) : limit_(limit) {}

    void add(const RecordEvent& event);
    void add(const ProcessStart& start);
    void add(const ProcessDeath& death);

    /// The number of the oldest event kept, and one past the newest's.
    std::uint64_t first() const { return dropped_; }
    std::uint64_t end() const { return dropped_ + events_.size(); }
    std::size_t size() const { return events_.size(); }
    /// How many went past the limit.
    std::uint64_t dropped() const { return dropped_; }
    const KeptEvent& at(std::uint64_t number) const { return events_[number - dropped_]; }

    /// Hands the event numbered `number` to `sink` as the session handed it out.
    void replay(std::uint64_t number, EventSink& sink) const;
    /// Calls `visit` with the record numbered `number` as a RecordEvent (only for a Record).
    void visit_record(std::uint64_t number, const std::function<void(const RecordEvent&)>& visit) const;

private:
    /// Lets the oldest go past the limit, once the newest is in place (built where it is kept).
    void drop_past_limit();

    std::size_t limit_;
    std::deque<KeptEvent> events_;
    std::uint64_t dropped_ = 0;
    mutable PidMap owner_names_;  ///< the one owner of the record handed back
};

}  // namespace droidtail
