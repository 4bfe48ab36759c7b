#include "output/interrupt.h"

#include <fcntl.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <string>
#include <utility>

namespace droidtail {

namespace {

// Written by the handler, read by every thread that waits (device readers too):
// an atomic that takes no lock is safe in a signal handler and between threads.
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);
// Plain descriptors, never closed: the handler may write to the pipe until the process ends.
int wake_pipe[2] = {-1, -1};

/// The signals that stop a run: Ctrl-C, a polite kill, the terminal closing.
constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

void on_interrupt(int) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (const int signal : STOP_SIGNALS) sigaction(signal, &ignore, nullptr);
    interrupted.store(true);
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(wake_pipe[1], &byte, 1);
}

/// BusErrorExit's message, set before its handler is installed and left alone while it is.
std::string bus_error_message;

void on_bus_error(int) {
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, bus_error_message.data(), bus_error_message.size());
    ::_exit(1);
}

}  // namespace

BusErrorExit::BusErrorExit(std::string message) {
    bus_error_message = std::move(message);
    struct sigaction action {};
    action.sa_handler = on_bus_error;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &previous_);
}

BusErrorExit::~BusErrorExit() { sigaction(SIGBUS, &previous_, nullptr); }

void install_interrupt_handler() {
    if (wake_pipe[0] < 0) {
        if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) wake_pipe[0] = wake_pipe[1] = -1;
    }
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    for (const int signal : STOP_SIGNALS) sigaction(signal, &action, nullptr);
}

int interrupt_fd() { return wake_pipe[0]; }

bool interrupt_requested() { return interrupted.load(); }

void throw_if_interrupted() {
    if (interrupted.load()) throw Interrupted();
}

int open_unless_interrupted(const char* path, int flags, mode_t mode) {
    for (;;) {
        throw_if_interrupted();
        const int fd = ::open(path, flags, mode);
        if (fd >= 0 || errno != EINTR) return fd;
    }
}

}  // namespace droidtail
