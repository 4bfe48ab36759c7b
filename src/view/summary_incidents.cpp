/*
 * Gathers crashes and ANRs from the stream of records into a list in which a repeat raises a
 * count. At most one incident is open at a time: feed() offers each record to it through
 * continue_open(), and a record it does not take may open the next. close() works out where the
 * incident happened and files it, merging it with an equal one. finish() files the last one and
 * hands the list over.
 */
#include "view/summary_incidents.h"

#include <algorithm>

#include "follow/stack_frame.h"

namespace droidtail {

using Kind = SummaryData::IncidentKind;

void IncidentLog::open(Kind kind, const RecordEvent& event, std::size_t index, const std::string& time,
                       std::optional<std::int64_t> moment) {
    // The incident before is filed first; assigning to open_ would otherwise drop it.
    close();
    Open opened;
    opened.incident.kind = kind;
    opened.incident.time = time;
    opened.incident.at = moment;
    opened.incident.record = index + 1;
    opened.incident.pid = std::string(event.owner.value_or(event.record.pid));
    opened.incident.process = std::string(event.owner_name().value_or(""));
    // The PID that wrote the line can differ from the owner's kept in the incident, and
    // continue_open matches later records by the writer's.
    opened.writer_pid = std::string(event.record.pid);
    opened.tag = std::string(event.record.tag);
    open_ = std::move(opened);
    // Every occurrence leaves its index here, counted from 0, even when close() later merges the
    // incident into an earlier one.
    moments_.push_back(index);
}

namespace {

/// The records an incident waits after its line for a frame of the app's own code.
constexpr std::size_t MOST_WAITED = 512;

}  // namespace

void IncidentLog::close() {
    if (!open_) return;
    SummaryData::Incident& incident = open_->incident;
    incident.place = open_->place.place();
    if (incident.kind == Kind::Tombstone && !incident.place.empty()) {
        // The signal's line came before the tombstone, which holds the frames of both.
        for (auto known = incidents_.rbegin(); known != incidents_.rend(); ++known) {
            // The search runs from the newest back and stops at the first signal of this PID,
            // whether or not it needed a place, so older crashes under the same PID stay as they
            // are.
            if (known->kind != Kind::NativeCrash || known->pid != incident.pid) continue;
            if (known->place.empty()) known->place = incident.place;
            break;
        }
    }
    // The place and the time are not compared: a repeat adds to the count, and the first one's
    // details stay.
    const auto same = std::find_if(incidents_.begin(), incidents_.end(), [&](const SummaryData::Incident& known) {
        return known.kind == incident.kind && known.process == incident.process && known.line == incident.line;
    });
    if (same != incidents_.end()) {
        ++same->count;
    } else {
        incidents_.push_back(std::move(incident));
    }
    open_.reset();
}

// Returns true when the record belongs to the open incident and is used up. On false, feed() goes
// on to see whether the record opens a new one.
bool IncidentLog::continue_open(const RecordEvent& event) {
    if (!open_ || event.record.pid != open_->writer_pid || event.record.tag != open_->tag) return false;
    SummaryData::Incident& incident = open_->incident;
    const std::string_view message = event.message;
    switch (event.crash.line) {
        case CrashLine::JavaCrashProcess:
        case CrashLine::TombstoneProcess:
            incident.process = std::string(event.crash.process);
            incident.pid = std::string(event.crash.pid);
            return true;
        case CrashLine::None: break;
        default: return false;
    }
    if (open_->told) return follow_frames(event);
    switch (incident.kind) {
        case Kind::JavaCrash:
            // Frames ahead of the exception's line are passed over; the first message that is not
            // a frame becomes the incident's line.
            if (classify_frame(message) != FrameKind::NotAFrame) return false;
            incident.line = std::string(message);
            open_->told = true;
            return true;
        case Kind::Tombstone:
            // A report may lack its signal's line: its frames still tell its place.
            if (!message.starts_with("signal ")) return follow_frames(event);
            incident.line = std::string(message);
            open_->told = true;
            return true;
        case Kind::Anr:
            // "PID: 1234" stores "1234", then falls to the return below, as the incident still
            // waits for its reason.
            if (message.starts_with("PID: ")) incident.pid = std::string(message.substr(5));
            if (!message.starts_with("Reason: ")) return false;
            incident.line = std::string(message.substr(8));
            // This resets open_, so `incident` must not be touched after it. An ANR ends at its
            // reason and reads no frames.
            close();
            return true;
        case Kind::NativeCrash: return false;
    }
    return false;
}

bool IncidentLog::follow_frames(const RecordEvent& event) {
    open_->place.feed(event.message, event.decoded);
    if (open_->place.settled()) close();
    return true;
}

void IncidentLog::feed(const RecordEvent& event, std::size_t index, const std::string& time,
                       std::optional<std::int64_t> moment) {
    if (!event.crash && !open_) return;
    // A report without a frame of the app's own code keeps its first frame, once the wait is over.
    if (open_ && open_->told && ++open_->waited > MOST_WAITED) close();
    if (continue_open(event)) return;
    switch (event.crash.line) {
        case CrashLine::JavaCrash: open(Kind::JavaCrash, event, index, time, moment); return;
        case CrashLine::TombstoneStart: open(Kind::Tombstone, event, index, time, moment); return;
        case CrashLine::Anr:
            open(Kind::Anr, event, index, time, moment);
            open_->incident.process = std::string(event.crash.process);
            // The PID that open() filled in is dropped, so it stays empty unless the report's
            // "PID: " line comes.
            open_->incident.pid.clear();
            return;
        case CrashLine::FatalSignal:
            open(Kind::NativeCrash, event, index, time, moment);
            if (!event.crash.process.empty()) open_->incident.process = std::string(event.crash.process);
            if (!event.crash.pid.empty()) open_->incident.pid = std::string(event.crash.pid);
            open_->incident.line = std::string(event.message);
            // The signal's line tells all there is at this point, so the incident is filed at
            // once; a later tombstone with the same PID can fill in its place.
            close();
            return;
        default: return;
    }
}

// Moves the list out, so it is meant to be called once, after the last record.
std::vector<SummaryData::Incident> IncidentLog::finish() {
    close();
    return std::move(incidents_);
}

}  // namespace droidtail
