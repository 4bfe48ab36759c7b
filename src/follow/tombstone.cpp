/*
 * Holds back the opening lines of a native-crash tombstone until its process is named, then hands
 * them out in the order they came. Each fed record moves a small state machine: a start line
 * begins holding, the process line leads to showing or back to idle, and a record of another PID
 * ends either state. Held records own their text, since the caller's line need not outlast the
 * call. finish must follow the last record, or lines still held are lost.
 */
#include "follow/tombstone.h"

#include <functional>

#include "follow/crash.h"

namespace droidtail {

HeldRecord::HeldRecord(std::string_view line, const LogRecord& record)
    : text_(line), line_size_(line.size()), shape_(record) {
    tag_ = keep(record.tag, line);
    pid_ = keep(record.pid, line);
    message_ = keep(record.message, line);
    time_ = keep(record.time, line);
    date_ = keep(record.date, line);
    zone_ = keep(record.zone, line);
    tid_ = keep(record.tid, line);
    uid_ = keep(record.uid, line);
    // The copied shape still views the caller's line, so its views are emptied here; record()
    // fills them again from the spans.
    shape_.tag = shape_.pid = shape_.message = shape_.time = shape_.date = shape_.zone = shape_.tid = shape_.uid = {};
}

// Gives a field's place as an offset, which stays right when text_ grows or is moved. A field
// outside the line is appended: with a line of 40 bytes, one of 5 bytes gets offset 40, and line()
// still ends at 40.
HeldRecord::Span HeldRecord::keep(std::string_view field, std::string_view line) {
    if (field.empty()) return {};
    // The built-in <= has no specified result for pointers into different buffers; std::less_equal
    // orders them all.
    const std::less_equal<const char*> at_or_before;
    if (at_or_before(line.data(), field.data()) &&
        at_or_before(field.data() + field.size(), line.data() + line.size())) {
        return {static_cast<std::size_t>(field.data() - line.data()), field.size()};
    }
    const Span span{text_.size(), field.size()};
    text_ += field;
    return span;
}

LogRecord HeldRecord::record() const {
    LogRecord record = shape_;
    record.tag = view(tag_);
    record.pid = view(pid_);
    record.message = view(message_);
    record.time = view(time_);
    record.date = view(date_);
    record.zone = view(zone_);
    record.tid = view(tid_);
    record.uid = view(uid_);
    return record;
}

TombstoneTracker::Step TombstoneTracker::feed(std::string_view line, const LogRecord& record,
                                              const IsFollowed& is_followed) {
    // Ends the life of the records the previous step handed out.
    released_.clear();
    Step step;
    // Call this after release(): the span is taken from released_ as it stands then.
    const auto released = [&](bool attributed) {
        step.released = released_;
        step.released_attributed = attributed;
    };

    if (phase_ == Phase::Holding) {
        if (record.pid != dumper_pid_) {
            // The dumper stopped before naming the process: nothing to attribute.
            release();
            released(false);
            phase_ = Phase::Idle;
        } else {
            const CrashHeader header = find_crash_header(record.tag, record.message);
            if (header.line == CrashLine::TombstoneStart) {
                // A second start line gives up the first tombstone's lines and is itself held as
                // the start of a new one.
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
                // Kept as members because the later Show steps view them too.
                crash_pid_.assign(header.pid);
                crash_process_.assign(header.process);
                phase_ = Phase::Showing;
                released(true);
                step.action = Action::Show;
                step.crash_pid = crash_pid_;
                step.crash_process = crash_process_;
                return step;
            }
            // The process line was tested above, so it still counts as the 17th record; any other
            // 17th record frees the 16 held and passes itself.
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
        // No return here: the record that ends this tombstone may start the next one.
        phase_ = Phase::Idle;
    }

    if (find_crash_header(record.tag, record.message).line == CrashLine::TombstoneStart) {
        start_holding(line, record);
        step.action = Action::Hold;
    }
    return step;
}

std::span<const HeldRecord> TombstoneTracker::finish() {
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
