#pragma once

#include <chrono>
#include <functional>

namespace droidtail {

/// A task run once the input has been quiet for a while: the waits for input
/// time out for it (poll_timeout_ms) and run it (run_quiet_task_if_due). A
/// view arms it for what it holds back; at most one task is armed at a time.
/// Arms `task` to run `after` from now, in place of any task armed before.
void arm_quiet_task(std::chrono::milliseconds after, std::function<void()> task);
/// Removes the armed task, if any.
void disarm_quiet_task();
/// The timeout for a wait for input: until the armed task is due, -1 (none) when none is armed.
int quiet_poll_timeout_ms();
/// Runs the armed task when it is due (it is disarmed first).
void run_quiet_task_if_due();

}  // namespace droidtail
