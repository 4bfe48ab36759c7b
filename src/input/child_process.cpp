#include "input/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <utility>

#include "model/exit_status.h"
#include "output/interrupt.h"
#include "output/status.h"

extern char** environ;

namespace droidtail {

namespace {

enum class Stream { Inherit, DevNull, Pipe };

// What the parent keeps of a child; the end of a stream that is not a pipe stays empty.
struct Spawned {
    pid_t pid = -1;
    UniqueFd in;  ///< the write end of a standard input pipe
    UniqueFd out;
    UniqueFd err;
};

std::string launch_message(const std::string& program, int error_number) {
    return "cannot run " + program + ": " + std::strerror(error_number);
}

void make_pipe(UniqueFd& read_end, UniqueFd& write_end, const std::string& program) {
    int fds[2];
    // With O_CLOEXEC, a program started later does not inherit these ends. A stray copy of a write
    // end would keep the reader from seeing the end of the pipe.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw LaunchError(launch_message(program, errno), errno);
    read_end = UniqueFd(fds[0]);
    write_end = UniqueFd(fds[1]);
}

// The dup2 action gives the child a copy on target without the close-on-exec flag, so that copy
// survives the exec while the original pipe ends close.
void redirect(posix_spawn_file_actions_t& actions, int target, Stream stream, const UniqueFd& pipe_write_end) {
    switch (stream) {
        case Stream::Inherit: break;
        case Stream::DevNull:
            posix_spawn_file_actions_addopen(&actions, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
            break;
        case Stream::Pipe: posix_spawn_file_actions_adddup2(&actions, pipe_write_end.get(), target); break;
    }
}

Spawned spawn(const std::vector<std::string>& argv, Stream in, Stream out, Stream err) {
    if (argv.empty() || argv.front().empty()) throw LaunchError("cannot run an empty command", ENOENT);
    const std::string& program = argv.front();
    Spawned child;
    // The child's ends are closed here when spawn returns. If the parent kept a write end open,
    // its reads would not reach the end after the child exits.
    UniqueFd in_read, out_write, err_write;
    if (in == Stream::Pipe) make_pipe(in_read, child.in, program);
    if (out == Stream::Pipe) make_pipe(child.out, out_write, program);
    if (err == Stream::Pipe) make_pipe(child.err, err_write, program);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is the one stream whose read end goes to the child, so it does not go through
    // redirect's pipe case.
    if (in == Stream::Pipe) {
        posix_spawn_file_actions_adddup2(&actions, in_read.get(), STDIN_FILENO);
    } else {
        redirect(actions, STDIN_FILENO, in, UniqueFd());
    }
    redirect(actions, STDOUT_FILENO, out, out_write);
    redirect(actions, STDERR_FILENO, err, err_write);

    // The child must not inherit our SIGPIPE indifference or our one-shot
    // interrupt handling: Ctrl-C on the terminal should end it as usual.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t no_mask;
    sigemptyset(&no_mask);
    posix_spawnattr_setsigmask(&attributes, &no_mask);
    // Without these flags, posix_spawnp ignores the signal sets given above.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> pointers;
    pointers.reserve(argv.size() + 1);
    for (const auto& word : argv) pointers.push_back(const_cast<char*>(word.c_str()));
    // The list must end in a null pointer. The others point into argv's strings, which outlive the
    // call.
    pointers.push_back(nullptr);

    const int rc = ::posix_spawnp(&child.pid, program.c_str(), &actions, &attributes, pointers.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns its error number instead of setting errno.
    if (rc != 0) throw LaunchError(launch_message(program, rc), rc);
    return child;
}

// An exit with 3 gives 3; an end by signal 9 gives SignalBase + 9.
int decode_wait_status(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return to_int(ExitStatus::SignalBase) + WTERMSIG(status);
    return to_int(ExitStatus::Unknown);
}

/// The exit status once the child has ended, without waiting.
std::optional<int> try_reap(pid_t pid) {
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return decode_wait_status(status);
        if (done < 0 && errno == EINTR) continue;
        if (done < 0) return to_int(ExitStatus::Unknown);  // not our child any more: nothing to wait for
        return std::nullopt;
    }
}

/// Waits for the child's end beside the interrupt, so Ctrl-C ends the wait at
/// once; meanwhile `on_side_readable` runs whenever `side_fd` (while open) can
/// be read. `reaped`, when given, is set once the child is reaped.
template <typename OnSideReadable>
int wait_for(pid_t pid, const UniqueFd& side_fd, OnSideReadable on_side_readable, bool* reaped = nullptr) {
    // A pidfd becomes readable when the child exits; without one, look again now and then.
    const UniqueFd exit_fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    int timeout_ms = 1;
    for (;;) {
        throw_if_interrupted();
        if (const auto status = try_reap(pid)) {
            if (reaped) *reaped = true;
            throw_if_interrupted();  // a child ended by the same Ctrl-C
            return *status;
        }
        pollfd fds[3] = {{interrupt_fd(), POLLIN, 0}, {exit_fd.get(), POLLIN, 0}, {side_fd.get(), POLLIN, 0}};
        ::poll(fds, 3, exit_fd ? -1 : timeout_ms);
        if (fds[2].revents) on_side_readable();
        timeout_ms = std::min(timeout_ms * 2, 50);
    }
}

/// A child run to its end here: killed and reaped when its run ends early (an
/// interrupt, SIGTERM, SIGHUP, a failure), so that none is left behind, re-parented to init.
class OwnedChild {
public:
    explicit OwnedChild(pid_t pid) : pid_(pid) {}
    ~OwnedChild() {
        if (reaped_) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    }
    OwnedChild(const OwnedChild&) = delete;
    OwnedChild& operator=(const OwnedChild&) = delete;

    /// Its exit status, once it ends; throws Interrupted at Ctrl-C.
    int wait() {
        const UniqueFd no_fd;
        return wait_for(
            pid_, no_fd, [] {}, &reaped_);
    }
    void kill() const { ::kill(pid_, SIGKILL); }

private:
    pid_t pid_;
    bool reaped_ = false;
};

/// Keeps the last `max` bytes of `text`, starting at a line start.
void keep_tail(std::string& text, std::size_t max) {
    // With max 5, "ab\ncdef\ngh" (10 bytes) is searched from index 5; the newline found at 7
    // leaves "gh". Without a newline in that range, the last max bytes stay, cut inside a line.
    if (text.size() <= max) return;
    const auto cut = text.find('\n', text.size() - max);
    text.erase(0, cut == std::string::npos ? text.size() - max : cut + 1);
}

/// Reads what is there from `fd` into `text`; closes `fd` at its end.
void drain(UniqueFd& fd, std::string& text) {
    char buffer[65536];
    // Only one read for each poll: the descriptors of run_captured are blocking, and a second read
    // could hang while the other pipe fills.
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        // An empty descriptor is what lets the loop in run_captured end.
        fd.reset();
    }
}

/// The error for a captured command that printed too much on `stream`.
OutputTooLarge too_large(const std::vector<std::string>& argv, const char* stream) {
    std::string command;
    for (const auto& word : argv) {
        if (!command.empty()) command += ' ';
        command += word;
    }
    return OutputTooLarge("the output of " + visible_outside_text(command) + " is too large (more than " +
                          std::to_string(MAX_CAPTURED_BYTES / (1024 * 1024)) + " MiB on its " + stream + ")");
}

}  // namespace

int LaunchError::exit_status() const {
    // The empty command that spawn refuses carries ENOENT, so it counts as NotFound as well.
    return to_int(error_number_ == ENOENT ? ExitStatus::NotFound : ExitStatus::CannotExecute);
}

CapturedRun run_captured(const std::vector<std::string>& argv) {
    Spawned child = spawn(argv, Stream::DevNull, Stream::Pipe, Stream::Pipe);
    OwnedChild owned(child.pid);
    CapturedRun run;
    while (child.out || child.err) {
        throw_if_interrupted();
        pollfd fds[3] = {{child.out.get(), POLLIN, 0}, {child.err.get(), POLLIN, 0}, {interrupt_fd(), POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0) continue;  // EINTR: look at the interrupt again
        throw_if_interrupted();
        if (fds[0].revents) drain(child.out, run.out);
        if (fds[1].revents) drain(child.err, run.err);
        const bool out_too_large = run.out.size() > MAX_CAPTURED_BYTES;
        if (out_too_large || run.err.size() > MAX_CAPTURED_BYTES) {
            // Reading on would only grow memory: the command is ended and reaped.
            owned.kill();
            owned.wait();
            throw too_large(argv, out_too_large ? "standard output" : "standard error");
        }
    }
    run.exit_status = owned.wait();
    return run;
}

int run_uncaptured(const std::vector<std::string>& argv) {
    const Spawned child = spawn(argv, Stream::DevNull, Stream::Inherit, Stream::Inherit);
    OwnedChild owned(child.pid);
    return owned.wait();
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, Input input) {
    const Stream in = input == Input::DevNull ? Stream::DevNull : input == Input::Pipe ? Stream::Pipe : Stream::Inherit;
    Spawned child = spawn(argv, in, Stream::Pipe, Stream::Pipe);
    // A child that stops reading must not block us on a full pipe.
    if (child.in) ::fcntl(child.in.get(), F_SETFL, ::fcntl(child.in.get(), F_GETFL) | O_NONBLOCK);
    stdin_fd_ = std::move(child.in);
    // Standard error is only ever read for what it holds now.
    ::fcntl(child.err.get(), F_SETFL, ::fcntl(child.err.get(), F_GETFL) | O_NONBLOCK);
    pid_ = child.pid;
    stdout_fd_ = std::move(child.out);
    stderr_fd_ = std::move(child.err);
}

// The moved-from object gets pid -1, so its kill and try_wait no longer touch the child that now
// belongs to this one.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      stdout_fd_(std::move(other.stdout_fd_)),
      stderr_fd_(std::move(other.stderr_fd_)),
      stdin_fd_(std::move(other.stdin_fd_)),
      error_output_(std::move(other.error_output_)),
      status_(other.status_) {}

// Reads after this return 0 at once. A child that writes on meets a pipe without a reader and gets
// SIGPIPE, which spawn set back to its default action.
void ChildProcess::close_stdout() { stdout_fd_.reset(); }

// Relies on the non-blocking mode set in the constructor: EAGAIN means empty for now and leaves
// the descriptor open. A pass counts as a full buffer however little it read, so the limit is on
// the number of reads.
void ChildProcess::collect_error_output() {
    char buffer[8192];
    // Bounded, so a child that never stops writing there cannot hold up its log.
    for (std::size_t taken = 0; stderr_fd_ && taken < 2 * MAX_ERROR_BYTES; taken += sizeof buffer) {
        const ssize_t n = ::read(stderr_fd_.get(), buffer, sizeof buffer);
        if (n > 0) {
            error_output_.append(buffer, static_cast<std::size_t>(n));
            keep_tail(error_output_, MAX_ERROR_BYTES);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        stderr_fd_.reset();  // its end, or a pipe we cannot read
    }
}

// Absent means nothing to hand on yet, so the caller polls again; 0 means the end or a pipe that
// cannot be read. Standard error is emptied even when no output is ready, since a child blocked on
// that pipe would produce no more output.
std::optional<std::size_t> ChildProcess::take_output(bool output_ready, bool error_ready, char* data,
                                                     std::size_t size) {
    if (error_ready) collect_error_output();
    if (!output_ready) return std::nullopt;
    const ssize_t n = ::read(stdout_fd_.get(), data, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR && errno != EAGAIN) return 0;
    return std::nullopt;
}

std::size_t ChildProcess::read_output(char* data, std::size_t size) {
    while (stdout_fd_) {
        throw_if_interrupted();
        pollfd fds[3] = {{stdout_fd_.get(), POLLIN, 0}, {stderr_fd_.get(), POLLIN, 0}, {interrupt_fd(), POLLIN, 0}};
        const int ready = ::poll(fds, 3, -1);
        throw_if_interrupted();
        if (ready < 0) {
            if (errno == EINTR) continue;
            return 0;
        }
        if (const auto got = take_output(fds[0].revents != 0, fds[1].revents != 0, data, size)) return *got;
    }
    return 0;
}

bool ChildProcess::wait_for_output(SteadyTime deadline) {
    while (stdout_fd_) {
        throw_if_interrupted();
        pollfd fds[3] = {{stdout_fd_.get(), POLLIN, 0}, {stderr_fd_.get(), POLLIN, 0}, {interrupt_fd(), POLLIN, 0}};
        const int ready = ::poll(fds, 3, poll_timeout_ms(deadline));
        throw_if_interrupted();
        if (ready == 0) return false;
        if (ready < 0) {
            if (errno == EINTR) continue;
            return true;  // for the read to tell
        }
        // Standard error is drained meanwhile, so the child never blocks on it.
        if (fds[1].revents != 0) collect_error_output();
        if (fds[0].revents != 0) return true;
    }
    return true;
}

// Absent when the time runs out, 0 at the end of the output. The deadline is fixed once, so
// messages on standard error wake the poll without extending the wait.
std::optional<std::size_t> ChildProcess::read_output_within(char* data, std::size_t size, int timeout_ms) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (stdout_fd_) {
        throw_if_interrupted();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // The cast drops fractions toward zero: 0.3 ms past the deadline still gives 0 and one
        // more look without waiting. Negative values must not reach poll, which would take them as
        // no time limit.
        if (left < 0) return std::nullopt;
        pollfd fds[3] = {{stdout_fd_.get(), POLLIN, 0}, {stderr_fd_.get(), POLLIN, 0}, {interrupt_fd(), POLLIN, 0}};
        const int ready = ::poll(fds, 3, static_cast<int>(left));
        throw_if_interrupted();
        if (ready < 0 && errno != EINTR) return 0;
        if (ready <= 0) continue;
        if (const auto got = take_output(fds[0].revents != 0, fds[1].revents != 0, data, size)) return *got;
    }
    return 0;
}

void ChildProcess::kill() {
    // An ended child is reaped here and not signalled: once reaped, its PID may belong to another
    // process.
    if (pid_ <= 0 || try_wait()) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    status_ = decode_wait_status(status);
}

std::optional<int> ChildProcess::try_wait() {
    // After the first status, waitpid is not called again; it would fail and replace the real
    // result with Unknown.
    if (!status_ && pid_ > 0) status_ = try_reap(pid_);
    return status_;
}

// Standard error is collected during the wait, so a child blocked on that pipe can go on and end.
// Standard output is not read here: a child that still has much to write there needs it read or
// closed first, or the wait may not end.
int ChildProcess::wait() {
    if (!status_) status_ = wait_for(pid_, stderr_fd_, [this] { collect_error_output(); });
    // All it wrote before its end is in the pipe by now.
    collect_error_output();
    return *status_;
}

}  // namespace droidtail
