/*
 * Sleeps in a way that Ctrl-C can cut short, and turns the count of fruitless attempts in a row
 * into the length of the next sleep.
 */
#include "device/backoff.h"

#include <poll.h>
#include <algorithm>

#include "output/interrupt.h"

namespace droidtail {

void pause_unless_interrupted(std::chrono::milliseconds duration) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + duration;
    for (;;) {
        throw_if_interrupted();
        // Rounded up, so that less than a millisecond left polls for 1 ms instead of spinning with
        // a timeout of 0.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return;
        // Woken early by the interrupt, or by a signal: the loop looks again.
        pollfd interrupt{interrupt_fd(), POLLIN, 0};
        ::poll(&interrupt, 1, static_cast<int>(left.count()));
    }
}

void Backoff::note_attempt(bool brought_something) { failures_ = brought_something ? 0 : failures_ + 1; }

std::chrono::milliseconds Backoff::pause() const {
    if (failures_ == 0) return std::chrono::milliseconds(0);
    std::chrono::milliseconds pause = FIRST_PAUSE;
    // Three failures double twice, 500 to 2000 ms; five reach 8000, where the loop stops however
    // high the count.
    for (int failure = 1; failure < failures_ && pause < LONGEST_PAUSE; ++failure) pause *= 2;
    return std::min(pause, LONGEST_PAUSE);
}

}  // namespace droidtail
