#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace droidtail::testing {

/// Environment changes for a child: a value sets the variable, nullopt removes it.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

struct RunResult {
    int status = -1;  ///< exit status, or 128 + signal
    std::string out;
    std::string err;
};

/// Runs `binary` (the built droidtail by default) with `args`, `input` on its
/// standard input (a pipe), and COLUMNS removed unless `env` sets it.
RunResult run_droidtail(const std::vector<std::string>& args, const std::string& input = "", const EnvChanges& env = {},
                        const std::string& binary = DROIDTAIL_BINARY);

/// A droidtail started with its standard input held open, for tests that feed
/// lines one at a time, read what comes out, and send signals.
class RunningDroidtail {
public:
    RunningDroidtail(const std::vector<std::string>& args, const EnvChanges& env = {},
                     const std::string& binary = DROIDTAIL_BINARY);
    ~RunningDroidtail();

    /// Writes `text` to standard input; unless `read_output` is off, reads the
    /// outputs meanwhile so that a large input cannot deadlock.
    void send(const std::string& text, bool read_output = true);
    void close_input();
    /// Closes the reading end of standard output, as a reader that goes away does.
    void close_output();
    /// Reads standard output until it holds `text` or the time runs out; returns all read so far.
    std::string read_until(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    void signal(int signal_number);
    /// Bytes written to standard output that nobody has read yet, and the pipe's capacity.
    std::size_t unread_output() const;
    std::size_t output_capacity() const;
    /// Waits for the exit without reading anything; the status, or -1 (the child
    /// killed) when the time runs out.
    int wait_without_reading(std::chrono::milliseconds timeout);
    /// Closes the input, waits for the exit and collects the rest of both outputs.
    RunResult finish(std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    void pump(int timeout_ms);

    int pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string out_text_;
    std::string err_text_;
};

/// The test's own environment with `changes` applied and COLUMNS removed
/// (unless `changes` sets it), as NAME=VALUE texts.
std::vector<std::string> child_environment(const EnvChanges& changes);

/// The argv/envp form of `texts`: pointers into them, ending in a null pointer.
std::vector<char*> pointers(std::vector<std::string>& texts);

/// The exit status of a waitpid status, or 128 + the signal that ended the child.
int wait_status_to_code(int status);

/// The text of a file in the tests' data directory.
std::string read_test_data(const std::string& name);
std::string read_file(const std::string& path);

/// The lines of a program's output, without their LFs.
std::vector<std::string> output_lines(const std::string& text);

/// A file of the shared real logs beside the tree (or beside one of its
/// parents); absent where only the repository was cloned.
std::optional<std::string> shared_real_log(const std::string& name);

/// Whether the tests run under CI (CI=true), where nothing they need may be missing.
bool in_ci();

/// Skips the test when the shared real log it needs is missing (`found` is
/// empty); under CI fails it instead, so that a missing file cannot pass as green.
#define DROIDTAIL_NEED_SHARED_REAL_LOG(found)                                                            \
    do {                                                                                                 \
        if (!(found)) {                                                                                  \
            if (::droidtail::testing::in_ci()) FAIL() << "the shared real logs are not beside the tree"; \
            GTEST_SKIP() << "the shared real logs are not beside the tree";                              \
        }                                                                                                \
    } while (false)

/// A fresh empty directory under the system's temporary directory.
std::string make_temp_dir();

}  // namespace droidtail::testing
