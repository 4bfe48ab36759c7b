#pragma once

#include <chrono>
#include <functional>

namespace droidtail {

/// Sleeps for the time given; the real one ends at once at Ctrl-C.
using Pause = std::function<void(std::chrono::milliseconds)>;

/// Sleeps for `duration`, or throws Interrupted as soon as Ctrl-C comes.
void pause_unless_interrupted(std::chrono::milliseconds duration);

/// The attempts in a row that brought nothing, and the pause before the next: adb
/// may answer at once, again and again, in ways that disagree (a device it says is
/// there, whose log fails at once), and the attempts must not follow at that pace.
class Backoff {
public:
    /// After this many attempts in a row that brought nothing, the run gives up.
    static constexpr int MAX_ATTEMPTS = 10;
    static constexpr std::chrono::milliseconds FIRST_PAUSE{500};
    static constexpr std::chrono::milliseconds LONGEST_PAUSE{8000};

    /// Notes how an attempt ended; one that brought something starts the count anew.
    void note_attempt(bool brought_something);
    int failures() const { return failures_; }
    bool exhausted() const { return failures_ >= MAX_ATTEMPTS; }
    /// None after an attempt that brought something; else the first pause,
    /// doubled for each failure before the last, up to the longest.
    std::chrono::milliseconds pause() const;

private:
    int failures_ = 0;
};

}  // namespace droidtail
