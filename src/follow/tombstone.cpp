/*
 * Sorts a log's records into those of a followed crash and the rest, one record at a time. feed
 * moves between idle, holding and showing: a start line begins a hold, the line that names the
 * process settles it, and a record of another PID ends either state. release moves held records
 * into released_, and the step only views that vector, so it must be used before the next feed or
 * finish clears it.
 */
#include "follow/tombstone.h"

#include <functional>

#include "follow/crash.h"

namespace droidtail {

TombstoneTracker::Step TombstoneTracker::feed(std::string_view line, const LogRecord& record,
                                              const IsFollowed& is_followed) {
    released_.clear();
    Step step;
    // The span is taken from released_ as it stands at the call, so release() has to run first.
    const auto released = [&](bool attributed) {
        step.released = released_;
        step.released_attributed = attributed;
    };

    if (phase_ == Phase::Holding) {
        if (record.pid != dumper_pid_) {
            // The dumper stopped before naming the process: nothing to attribute.
            release();
            // No return here: the other PID's record may itself start a tombstone, so it goes on
            // to the last check, and one step can carry both released records and Hold.
            released(false);
            phase_ = Phase::Idle;
        } else {
            const CrashHeader header = find_crash_header(record.tag, record.message);
            if (header.line == CrashLine::TombstoneStart) {
                release();
                released(false);
                start_holding(line, record);
                step.action = Action::Hold;
                return step;
            }
            if (header.line == CrashLine::TombstoneProcess) {
                const bool followed = is_followed(header.pid, header.process);
                release();
                if (!followed) {
                    released(false);
                    phase_ = Phase::Idle;
                    return step;
                }
                crash_pid_.assign(header.pid);
                crash_process_.assign(header.process);
                phase_ = Phase::Showing;
                released(true);
                step.action = Action::Show;
                step.crash_pid = crash_pid_;
                step.crash_process = crash_process_;
                return step;
            }
            // With a limit of 16, the 17th record releases the 16 before it and then passes
            // itself, which keeps the order of the log.
            if (held_.size() >= MAX_HELD) {
                release();
                released(false);
                phase_ = Phase::Idle;
                return step;
            }
            held_.emplace_back(line, record);
            step.action = Action::Hold;
            return step;
        }
    }

    if (phase_ == Phase::Showing) {
        if (record.pid == dumper_pid_ &&
            find_crash_header(record.tag, record.message).line != CrashLine::TombstoneStart) {
            step.action = Action::Show;
            step.crash_pid = crash_pid_;
            step.crash_process = crash_process_;
            return step;
        }
        // A record of another PID and a new start line of the same dumper both end up here, and
        // the check below tells them apart.
        phase_ = Phase::Idle;
    }

    if (find_crash_header(record.tag, record.message).line == CrashLine::TombstoneStart) {
        start_holding(line, record);
        step.action = Action::Hold;
    }
    return step;
}

std::span<const OwnedRecord> TombstoneTracker::finish() {
    released_.clear();
    release();
    phase_ = Phase::Idle;
    return released_;
}

void TombstoneTracker::start_holding(std::string_view line, const LogRecord& record) {
    phase_ = Phase::Holding;
    dumper_pid_.assign(record.pid);
    held_.emplace_back(line, record);
}

void TombstoneTracker::release() {
    for (auto& record : held_) released_.push_back(std::move(record));
    held_.clear();
}

}  // namespace droidtail
