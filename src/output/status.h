#pragma once

#include <unistd.h>
#include <functional>
#include <string>
#include <string_view>

#include "model/exit_status.h"

namespace droidtail {

enum class StatusStyle {
    Notice,  ///< bright cyan, standard output (the server-start notice)
    Info,    ///< bright cyan bold, standard output
    Error,   ///< bright red bold, standard error
    Note,    ///< bright cyan, standard error: what droidtail took from the input, beside the records
};

/// Prints one status message and a line end, styled unless `no_color`,
/// straight to its stream: status messages never go through the writers.
void print_status(std::string_view text, StatusStyle style, bool no_color);
/// The line print_status writes for `text`, its line end included.
std::string status_line(std::string_view text, StatusStyle style, bool no_color);

/// From now on every status message goes to standard error, so that standard
/// output holds nothing but the rendered lines (JSON Lines).
void send_status_to_standard_error();

/// While it lives, every status message is handed to `show` instead of a
/// stream: a full-screen view shows them itself, where a line would garble it.
class StatusDiversion {
public:
    explicit StatusDiversion(std::function<void(std::string_view text, StatusStyle style)> show);
    ~StatusDiversion();
    StatusDiversion(const StatusDiversion&) = delete;
    StatusDiversion& operator=(const StatusDiversion&) = delete;
};

/// Text from outside the program (a device, the adb server, a file, a file's
/// name, the command line, the environment) made fit for a status or error
/// line: undecodable bytes as U+FFFD, every control character but the tab and
/// every escape sequence, colour ones too, shown as its picture, as in a log
/// line's columns; line ends (LF) kept. What it returns comes back unchanged.
std::string visible_outside_text(std::string_view text);

/// Writes all of `text` to `fd`, ignoring failures (a reader that went away)
/// and giving up soon once Ctrl-C came while `fd` takes nothing.
void write_all(int fd, std::string_view text);

/// Writes what the command line prints instead of a run (help, version, a
/// completion script, a usage error) and returns the status to end with:
/// `status`, or Failure after "PROGRAM: write error: REASON" on `err_fd` when
/// `out_fd` would not take its text. A reader that went away (EPIPE) ends it
/// quietly, as it ends a run.
ExitStatus write_exit_texts(std::string_view stdout_text, std::string_view stderr_text, ExitStatus status,
                            std::string_view program, int out_fd = STDOUT_FILENO, int err_fd = STDERR_FILENO);

}  // namespace droidtail
