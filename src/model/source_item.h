#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>

#include "utils/line_scan.h"

namespace droidtail {

using SteadyTime = std::chrono::steady_clock::time_point;

/// A poll's timeout that ends at `deadline`: rounded up, so the poll does not
/// wake before it; 0 once it has passed.
inline int poll_timeout_ms(SteadyTime deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 24 * 3600 * 1000));
}

/// What the read loop takes from its source: a line of a device, an event of
/// its stream, or the news that nothing came for a while.
struct SourceItem {
    enum class Kind {
        Line,         ///< `line` of the device, with its `facts`
        Quiet,        ///< nothing came until the time the loop asked to hear of it
        Reconnected,  ///< the device came back (the log streams again)
        Rebooted,     ///< the device came back from a new boot
        Ended,        ///< the device's stream ended
        Arrived,      ///< a device became ready on adb server `device`: its serial is `line`
    };
    Kind kind = Kind::Line;
    std::size_t device = 0;
    std::string_view line;  ///< valid until the next item is taken
    LineFacts facts;
};

/// When a view wants to hear that the input has been quiet (a fold it holds
/// back): the view sets it, the read loop waits for input no longer than it
/// and tells the view, on the loop's own thread.
struct QuietAlarm {
    std::optional<SteadyTime> due;

    void set(std::chrono::milliseconds after) { due = std::chrono::steady_clock::now() + after; }
    void clear() { due.reset(); }
};

}  // namespace droidtail
