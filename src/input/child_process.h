#pragma once

#include <sys/types.h>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "input/byte_source.h"
#include "utils/unique_fd.h"

namespace droidtail {

/// A child process that could not be started; what() says which and why.
class LaunchError : public std::runtime_error {
public:
    LaunchError(const std::string& message, int error_number)
        : std::runtime_error(message), error_number_(error_number) {}
    /// The errno of the failure.
    int error_number() const { return error_number_; }
    /// The status a shell gives such a failure: 127 for not found, 126 otherwise.
    int exit_status() const;

private:
    int error_number_;
};

/// A captured command that printed more than run_captured keeps; what() names
/// the command and the stream.
class OutputTooLarge : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// What a child run to its end left behind, as bytes.
struct CapturedRun {
    int exit_status = 0;  ///< its own, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

/// Runs argv[0] (found on PATH, no shell) with standard input from /dev/null and
/// both outputs captured. Both pipes are drained together, so a child that
/// fills one of them can never block. Throws LaunchError, or Interrupted at
/// Ctrl-C; past MAX_CAPTURED_BYTES on either stream it kills the child and
/// throws OutputTooLarge.
CapturedRun run_captured(const std::vector<std::string>& argv);

/// What run_captured keeps of each stream: plenty for a process table or a
/// device list, and a bound on a command that never stops printing.
inline constexpr std::size_t MAX_CAPTURED_BYTES = 8 * 1024 * 1024;

/// Runs argv[0] to its end with the program's own standard output and error and
/// standard input from /dev/null; returns its exit status. Throws as run_captured.
int run_uncaptured(const std::vector<std::string>& argv);

/// A started child whose standard output and standard error are pipes to us.
/// Its standard error is read beside its standard output whenever we wait on
/// it, so the child can never block on it, and kept for error_output().
/// Destroying it closes the pipes but neither stops nor waits for the child.
class ChildProcess {
public:
    /// Standard input: /dev/null, ours, or a pipe that input_fd() writes.
    enum class Input { DevNull, Inherit, Pipe };

    /// Starts argv[0] (found on PATH, no shell). Throws LaunchError.
    ChildProcess(const std::vector<std::string>& argv, Input input);
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    /// The write end of the child's standard input with Input::Pipe, non-blocking (-1 otherwise).
    int input_fd() const { return stdin_fd_.get(); }
    /// Waits at most `timeout_ms` for bytes of standard output and reads them
    /// into `data`: their count, 0 at its end, nullopt when none came in time.
    /// Throws Interrupted at Ctrl-C.
    std::optional<std::size_t> read_output_within(char* data, std::size_t size, int timeout_ms);
    /// Ends the child at once (SIGKILL) and waits for it, unless it has ended already.
    void kill();
    /// The read end of the child's standard output (-1 once closed).
    int stdout_fd() const { return stdout_fd_.get(); }
    void close_stdout();
    /// Waits for bytes of standard output and reads them into `data`; 0 at its
    /// end. Throws Interrupted at Ctrl-C.
    std::size_t read_output(char* data, std::size_t size);
    /// Waits until standard output has bytes or has ended, or until `deadline`:
    /// false when it passed with nothing come. Throws Interrupted at Ctrl-C.
    bool wait_for_output(SteadyTime deadline);
    /// Absent while the child runs; its exit status once it has exited.
    std::optional<int> try_wait();
    /// Waits for the exit; throws Interrupted at Ctrl-C.
    int wait();
    /// The end of what the child wrote on standard error so far (at most
    /// MAX_ERROR_BYTES, cut at a line start); all of it once wait() has returned.
    const std::string& error_output() const { return error_output_; }

    static constexpr std::size_t MAX_ERROR_BYTES = 64 * 1024;

private:
    /// After a poll: the error output gathered, and what standard output gave:
    /// nothing yet (absent), its bytes, or 0 at its end.
    std::optional<std::size_t> take_output(bool output_ready, bool error_ready, char* data, std::size_t size);

    /// Reads what standard error holds now, without waiting.
    void collect_error_output();

    pid_t pid_ = -1;
    UniqueFd stdout_fd_;
    UniqueFd stderr_fd_;
    UniqueFd stdin_fd_;
    std::string error_output_;
    std::optional<int> status_;
};

/// The logcat child's standard output as a byte source: read beside its standard
/// error, so that neither pipe can fill and block the other.
class ChildOutput : public ByteSource {
public:
    explicit ChildOutput(ChildProcess& child) : child_(child) {}
    std::size_t read(char* buffer, std::size_t size) override { return child_.read_output(buffer, size); }
    bool wait(SteadyTime deadline) override { return child_.wait_for_output(deadline); }

private:
    ChildProcess& child_;
};

}  // namespace droidtail
