#pragma once

#include <string_view>

namespace droidtail {

/// The lines of a crash or ANR report that get an emphasis of their own.
enum class CrashLine {
    None,
    JavaCrash,         ///< AndroidRuntime "FATAL EXCEPTION: THREAD"
    JavaCrashProcess,  ///< AndroidRuntime "Process: NAME, PID: N", right after it
    FatalSignal,       ///< libc "Fatal signal N (SIGxxx)…", written by the crashing process
    TombstoneStart,    ///< DEBUG "*** *** *** …", written by the crash dumper
    TombstoneProcess,  ///< DEBUG "pid: N, tid: M, name: THREAD  >>> NAME <<<"
    Anr,               ///< ActivityManager "ANR in NAME"
};

/// A recognised crash or ANR line and the process it names. Views into the message.
struct CrashHeader {
    CrashLine line = CrashLine::None;
    std::string_view process;  ///< the crashing process, when the line names it
    std::string_view pid;      ///< its PID, when the line names it

    explicit operator bool() const { return line != CrashLine::None; }
};

/// The crash or ANR line that a record's tag and message make, if any.
CrashHeader find_crash_header(std::string_view tag, std::string_view message);

/// Whether a line of this kind opens a report (a marker goes before it), rather
/// than naming the process of one already open.
bool opens_crash(CrashLine line);

}  // namespace droidtail
