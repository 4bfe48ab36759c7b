#pragma once

#include <sys/types.h>
#include <exception>

namespace droidtail {

/// Thrown at the next wait after Ctrl-C, to end the run through shutdown.
class Interrupted : public std::exception {
public:
    const char* what() const noexcept override { return "interrupted"; }
};

/// Catches SIGINT, SIGTERM and SIGHUP from now on: the first one is noted (and
/// wakes interrupt_fd), every later one is ignored.
void install_interrupt_handler();

/// Becomes readable once an interrupt has arrived: poll it beside any fd you wait on.
int interrupt_fd();

bool interrupt_requested();

/// Throws Interrupted when an interrupt has arrived.
void throw_if_interrupted();

/// open(2), tried again when another signal cuts it short; throws Interrupted
/// once Ctrl-C came, since opening a FIFO waits for its other end.
int open_unless_interrupted(const char* path, int flags, mode_t mode = 0);

}  // namespace droidtail
