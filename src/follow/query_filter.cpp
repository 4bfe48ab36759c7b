/*
 * Settles what hangs on a record's time or on the records before it: the time window, the point
 * ages count back from, and the report still open.
 */
#include "follow/query_filter.h"

#include <unistd.h>

#include "output/status.h"

namespace droidtail {

bool QueryFilter::within_window() {
    if (!stamp_) {
        note_timeless();
        return true;
    }
    return !window_ || window_->contains(*stamp_, clock_.first().value_or(*stamp_));
}

LogStamp QueryFilter::age_reference() const {
    // Live, and from a pipe, an age counts back from now, which moves on.
    return anchor_.end ? anchor_.reference() : local_now();
}

bool OpenReport::holds(const LogRecord& record, const CrashHeader& crash) {
    if (opens_crash(crash.line)) {
        pid_.assign(record.pid);
        tag_.assign(record.tag);
    } else if (!pid_.empty() && (record.pid != pid_ || record.tag != tag_)) {
        // Another PID or tag ends the report for good: later lines of the old pair do not reopen
        // it.
        pid_.clear();
    }
    return !pid_.empty();
}

void QueryFilter::note_timeless() {
    if (noted_) return;
    noted_ = true;
    write_all(STDERR_FILENO,
              "Records without a time (logcat's brief format) are kept: --since, --until and age: cannot apply to "
              "them\n");
}

}  // namespace droidtail
