#include "output/quiet_wake.h"

#include <algorithm>
#include <optional>

namespace droidtail {

namespace {

using Clock = std::chrono::steady_clock;

struct QuietTask {
    Clock::time_point due;
    std::function<void()> task;
};

// One read loop a process: the waits that time out for it are its own.
std::optional<QuietTask> armed;

}  // namespace

void arm_quiet_task(std::chrono::milliseconds after, std::function<void()> task) {
    armed = QuietTask{Clock::now() + after, std::move(task)};
}

void disarm_quiet_task() { armed.reset(); }

int quiet_poll_timeout_ms() {
    if (!armed) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(armed->due - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 24 * 3600 * 1000));
}

void run_quiet_task_if_due() {
    if (!armed || Clock::now() < armed->due) return;
    const std::function<void()> task = std::move(armed->task);
    armed.reset();
    task();
}

}  // namespace droidtail
