#pragma once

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

}  // namespace droidtail
