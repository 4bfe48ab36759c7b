#pragma once

namespace droidtail {

/// Every status droidtail ends with. A child's own status (adb's, when the
/// server cannot start) is passed on as it is, as an ExitStatus of that value.
enum class ExitStatus : int {
    Success = 0,         ///< the log ended, Ctrl-C, help, version, the console's reader gone
    Failure = 1,         ///< a run-ending failure: output file, metadata, adb, the logcat child
    Usage = 2,           ///< a command-line error, or no device to use
    CannotExecute = 126, ///< adb found but not runnable
    NotFound = 127,      ///< adb not found
    SignalBase = 128,    ///< a child ended by signal n: 128 + n
};

inline int to_int(ExitStatus status) { return static_cast<int>(status); }

}  // namespace droidtail
