#pragma once

namespace droidtail {

/// Every status droidtail ends with. A child's own status (adb's, when the
/// server cannot start) is passed on as it is, as an ExitStatus of that value.
enum class ExitStatus : int {
    Success = 0,          ///< the log ended, Ctrl-C, help, version, the console's reader gone
    Failure = 1,          ///< a run-ending failure: output file, metadata, adb, the logcat child
    Usage = 2,            ///< a command-line error, or no device to use
    CannotExecute = 126,  ///< a program found but not runnable, as a shell says
    NotFound = 127,       ///< a program not found, as a shell says
    SignalBase = 128,     ///< a child ended by signal n: 128 + n
    Unknown = 255,        ///< a child whose end cannot be learned
};

constexpr int to_int(ExitStatus status) { return static_cast<int>(status); }

/// A child's status (0 to 255, or 128 + a signal) taken as this process's own.
constexpr ExitStatus child_status(int status) { return static_cast<ExitStatus>(status); }

}  // namespace droidtail
