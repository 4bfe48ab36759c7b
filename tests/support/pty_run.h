#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "support/run_droidtail.h"

namespace droidtail::testing {

struct PtyOptions {
    /// Standard error to a pipe of its own (RunResult::err) instead of the terminal.
    bool separate_stderr = false;
    unsigned short columns = 80;
};

/// The binary run on a pseudo-terminal as its standard input, output and
/// controlling terminal, as a user at a terminal runs it. The terminal neither
/// echoes nor turns LF into CR LF, so the output holds exactly the bytes written.
class PtyRun {
public:
    PtyRun(const std::vector<std::string>& args, const EnvChanges& env = {}, PtyOptions options = {},
           const std::string& binary = DROIDTAIL_BINARY);
    ~PtyRun();
    PtyRun(const PtyRun&) = delete;
    PtyRun& operator=(const PtyRun&) = delete;

    /// Reads the terminal until it holds `text` or the time runs out; returns all read so far.
    std::string read_until(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    /// Ctrl-C typed on the terminal: SIGINT to its foreground process group.
    void interrupt();
    /// `signal_number` sent to the process itself, as `kill` sends it.
    void signal(int signal_number);
    /// Waits for the exit and collects the rest of the output; status -1 on a timeout.
    RunResult finish(std::chrono::milliseconds timeout = std::chrono::seconds(30));

private:
    void pump(int timeout_ms);

    int pid_ = -1;
    int master_ = -1;
    int err_ = -1;
    std::string out_text_;
    std::string err_text_;
};

/// Runs the binary on a pseudo-terminal to its end.
RunResult run_in_pty(const std::vector<std::string>& args, const EnvChanges& env = {}, PtyOptions options = {});

}  // namespace droidtail::testing
