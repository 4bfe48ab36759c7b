#include "output/writer.h"

#include <poll.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <optional>

#include "output/interrupt.h"

namespace droidtail {

namespace {

// After Ctrl-C the output gets this long to take what is left, so the stop
// notice still reaches a terminal that is only busy; a stuck reader ends it.
constexpr std::chrono::milliseconds ROOM_AFTER_INTERRUPT(250);

/// Waits until `fd` takes more output. Once an interrupt has come, waits only
/// until `deadline` (set then, if it is not yet) and returns false after it.
bool wait_for_room(int fd, std::optional<std::chrono::steady_clock::time_point>& deadline) {
    for (;;) {
        const bool interrupted = interrupt_requested();
        int timeout = -1;
        if (interrupted) {
            const auto now = std::chrono::steady_clock::now();
            if (!deadline) deadline = now + ROOM_AFTER_INTERRUPT;
            timeout = static_cast<int>(
                std::max<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - now).count(), 0));
        }
        pollfd fds[2] = {{fd, POLLOUT, 0}, {interrupt_fd(), POLLIN, 0}};
        // Once interrupted, the wake pipe stays readable: wait on the output alone.
        const nfds_t count = !interrupted && interrupt_fd() >= 0 ? 2 : 1;
        const int ready = ::poll(fds, count, timeout);
        if (ready < 0 && errno != EINTR) return true;  // let the write itself report the failure
        if (ready > 0 && fds[0].revents) return true;  // room, or an error the write will report
        if (interrupted && ready == 0) return false;
        // Woken by the interrupt (or another signal): go round, now with a deadline.
    }
}

/// The rest of write_fully, once a write came short or an interrupt has come:
/// each write waits for room beside the interrupt and is no larger than a
/// write that cannot block once there is room (PIPE_BUF), so Ctrl-C is never
/// stuck behind it.
// Kept out of write_fully, whose one-write path runs for every line.
[[gnu::noinline]] int write_waiting(int fd, std::string_view text) {
    std::optional<std::chrono::steady_clock::time_point> deadline;
    while (!text.empty()) {
        if (!wait_for_room(fd, deadline)) return EINTR;
        const ssize_t n = ::write(fd, text.data(), std::min<std::size_t>(text.size(), PIPE_BUF));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

}  // namespace

int write_fully(int fd, std::string_view text) {
    // One write while the reader keeps up, as it nearly always does.
    if (text.empty()) return 0;
    if (!interrupt_requested()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n == static_cast<ssize_t>(text.size())) return 0;
        if (n < 0 && errno != EINTR) return errno;
        if (n > 0) text.remove_prefix(static_cast<std::size_t>(n));
    }
    return write_waiting(fd, text);
}

int FdBuffer::drain() {
    const int error = write_fully(fd_, pending_);
    pending_.clear();
    // Keep a small buffer for the next line, give back what a huge line took.
    if (pending_.capacity() > (1u << 20)) pending_.shrink_to_fit();
    return error;
}

}  // namespace droidtail
