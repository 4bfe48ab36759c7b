/*
 * Reads and waits on a file descriptor through poll, which watches the interrupt's descriptor
 * beside it. read waits without limit and wait up to a deadline, and both check for an interrupt
 * before and after polling. Only read marks the stream as ended.
 */
#include "input/byte_source.h"

#include <poll.h>
#include <unistd.h>
#include <cerrno>

#include "output/interrupt.h"

namespace droidtail {

std::size_t FdSource::read(char* buffer, std::size_t size) {
    if (ended_) return 0;
    for (;;) {
        throw_if_interrupted();
        pollfd fds[2] = {{fd_, POLLIN, 0}, {interrupt_fd(), POLLIN, 0}};
        const int ready = ::poll(fds, interrupt_fd() >= 0 ? 2 : 1, -1);
        if (ready < 0 && errno != EINTR) {
            ended_ = true;
            return 0;
        }
        throw_if_interrupted();
        if (ready <= 0) continue;
        const ssize_t n = ::read(fd_, buffer, size);
        // Nothing to read after all: poll again instead of taking it for the end.
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
            ended_ = true;
            return 0;
        }
        return static_cast<std::size_t>(n);
    }
}

bool FdSource::wait(SteadyTime deadline) {
    for (;;) {
        throw_if_interrupted();
        // After the end a read returns at once, so there is nothing to wait for.
        if (ended_) return true;
        pollfd fds[2] = {{fd_, POLLIN, 0}, {interrupt_fd(), POLLIN, 0}};
        const int ready = ::poll(fds, interrupt_fd() >= 0 ? 2 : 1, poll_timeout_ms(deadline));
        throw_if_interrupted();
        if (ready > 0 || (ready < 0 && errno != EINTR)) return true;  // a failed poll is for the read to tell
        if (ready == 0) return false;
    }
}

}  // namespace droidtail
