#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "device/device_streams.h"
#include "follow/events.h"
#include "follow/session.h"
#include "model/log_source.h"
#include "model/source_item.h"
#include "output/writer.h"

namespace droidtail {

/// One device's log as the read loop takes it: its lines, quiet, then its end.
class LineItems {
public:
    explicit LineItems(LogSource& source) : source_(source) {}

    /// The next item; a Quiet one when `quiet_at` passes before a line comes;
    /// false after the Ended item.
    bool next(SourceItem& item, std::optional<SteadyTime> quiet_at) {
        // Read no more once it has ended: a read after the end may start the stream again.
        if (ended_) return false;
        if (quiet_at && !source_.has_line_buffered() && !source_.wait_for_line(*quiet_at)) {
            item.kind = SourceItem::Kind::Quiet;
            return true;
        }
        if (source_.read_line(item.line)) {
            item.kind = SourceItem::Kind::Line;
            item.facts = source_.facts();
            return true;
        }
        ended_ = true;
        item.kind = SourceItem::Kind::Ended;
        return true;
    }

private:
    LogSource& source_;
    bool ended_ = false;
};

/// Where the read loop hands its items.
struct ReadTargets {
    const std::vector<Session*>& sessions;  ///< by device (more as devices arrive)
    EventSink& view;                        ///< told when the input has been quiet
    QuietAlarm& alarm;                      ///< when the view wants to hear of it
    Writers& writers;                       ///< their widths follow the terminal's
    /// A stream's other items (reconnected, rebooted, ended), on the loop's thread.
    std::function<void(const SourceItem&)> on_stream_item;
};

/// The one read loop: feeds every line of `source` to its device's session
/// and tells the view of quiet, until the source ends. Ctrl-C throws
/// Interrupted out of it; the caller finishes the sessions.
void read_items(LineItems& source, const ReadTargets& targets);
void read_items(DeviceStreams& source, const ReadTargets& targets);

}  // namespace droidtail
