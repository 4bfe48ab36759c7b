#pragma once

#include <signal.h>
#include <sys/types.h>

#include <exception>
#include <string>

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

/// While it lives, a SIGBUS (a mapped file cut short under a read of it)
/// ends the process with `message` on standard error and status 1: a pass
/// that draws nothing yet loses nothing, and the user is told why.
class BusErrorExit {
public:
    explicit BusErrorExit(std::string message);
    ~BusErrorExit();
    BusErrorExit(const BusErrorExit&) = delete;
    BusErrorExit& operator=(const BusErrorExit&) = delete;

private:
    struct sigaction previous_ {};
};

/// open(2), tried again when another signal cuts it short; throws Interrupted
/// once Ctrl-C came, since opening a FIFO waits for its other end.
int open_unless_interrupted(const char* path, int flags, mode_t mode = 0);

}  // namespace droidtail
