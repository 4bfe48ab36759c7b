/*
 * Runs a program on a pseudo-terminal and gathers what it writes. The constructor forks the child
 * onto the terminal; pump then moves ready bytes from the terminal and the optional error pipe
 * into two growing texts, which read_until searches and finish returns. pid_ is positive only
 * until the child has been reaped, and the destructor relies on that to decide whether to kill.
 */
#include "support/pty_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <stdexcept>

namespace droidtail::testing {

PtyRun::PtyRun(const std::vector<std::string>& args, const EnvChanges& env, PtyOptions options,
               const std::string& binary) {
    // The argument and environment arrays are built before the fork, so the child needs no
    // allocation for them. They point into argv_text and env_text, which must live until execve.
    std::vector<std::string> argv_text{binary};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    auto argv = pointers(argv_text);
    auto env_text = child_environment(env);
    auto envp = pointers(env_text);

    // The -1 values stay when standard error shares the terminal; err_ is then -1, which poll
    // skips.
    int err_pipe[2] = {-1, -1};
    if (options.separate_stderr && pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    winsize size{};
    size.ws_row = 24;
    size.ws_col = options.columns;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0) throw std::runtime_error(std::string("forkpty failed: ") + std::strerror(errno));
    if (pid_ == 0) {
        // The child sets the mode itself, before execve, so that it holds from the program's first
        // byte. ISIG must be on for interrupt to work, since it makes the terminal turn the Ctrl-C
        // byte into SIGINT.
        termios mode{};
        tcgetattr(STDIN_FILENO, &mode);
        mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL);
        mode.c_lflag |= ISIG;
        tcsetattr(STDIN_FILENO, TCSANOW, &mode);
        // The copy made by dup2 does not carry close-on-exec, so it survives execve while both
        // original pipe ends close.
        if (err_pipe[1] >= 0) dup2(err_pipe[1], STDERR_FILENO);
        execve(binary.c_str(), argv.data(), envp.data());
        // _exit skips static destructors; a plain exit in this forked copy would run the one in
        // make_temp_dir and delete the test's folders. 127 is the shell's status for a command not
        // found.
        _exit(127);
    }
    // While the parent held this write end, the pipe could not reach end of file.
    if (err_pipe[1] >= 0) ::close(err_pipe[1]);
    err_ = err_pipe[0];
    // pump reads until nothing is left, which would block for good on a blocking descriptor.
    fcntl(master_, F_SETFL, O_NONBLOCK);
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    if (err_ >= 0) fcntl(err_, F_SETFL, O_NONBLOCK);
}

PtyRun::~PtyRun() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
    if (err_ >= 0) ::close(err_);
}

void PtyRun::pump(int timeout_ms) {
    pollfd fds[2] = {{master_, POLLIN, 0}, {err_, POLLIN, 0}};
    if (::poll(fds, 2, timeout_ms) <= 0) return;
    char buffer[65536];
    for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        for (;;) {
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) break;  // EAGAIN, or EIO once every holder of the terminal has gone
            (i == 0 ? out_text_ : err_text_).append(buffer, static_cast<std::size_t>(n));
        }
    }
}

// Searches all output since the start, so text that came earlier matches at once. A timeout
// returns the same way, so the caller must look for the text itself.
std::string PtyRun::read_until(const std::string& text, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (out_text_.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) pump(20);
    return out_text_;
}

void PtyRun::interrupt() {
    const char ctrl_c = '\x03';
    [[maybe_unused]] const auto written = ::write(master_, &ctrl_c, 1);
}

void PtyRun::signal(int signal_number) { ::kill(pid_, signal_number); }

RunResult PtyRun::finish(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    RunResult result;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            pid_ = -1;
            result.status = wait_status_to_code(status);
            break;
        }
        // Reading between the checks keeps the child from blocking on a full terminal buffer, in
        // which case it would never exit.
        pump(20);
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
            result.status = -1;
            break;
        }
    }
    // What the program wrote before it ended is still buffered in the terminal and pipe.
    for (int i = 0; i < 5; ++i) pump(10);
    result.out = out_text_;
    result.err = err_text_;
    return result;
}

RunResult run_in_pty(const std::vector<std::string>& args, const EnvChanges& env, PtyOptions options) {
    PtyRun run(args, env, options);
    return run.finish();
}

}  // namespace droidtail::testing
