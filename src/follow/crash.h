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

/// find_crash_header for a tag that may be one of the reporting tags.
CrashHeader find_crash_header_of_tag(std::string_view tag, std::string_view message);

/// The crash or ANR line that a record's tag and message make, if any.
inline CrashHeader find_crash_header(std::string_view tag, std::string_view message) {
    // AndroidRuntime, libc, DEBUG, ActivityManager: most tags differ in length.
    const std::size_t length = tag.size();
    if (length != 14 && length != 4 && length != 5 && length != 15) return {};
    return find_crash_header_of_tag(tag, message);
}

/// Whether a line of this kind opens a report (a marker goes before it), rather
/// than naming the process of one already open.
inline bool opens_crash(CrashLine line) {
    return line == CrashLine::JavaCrash || line == CrashLine::FatalSignal || line == CrashLine::TombstoneStart ||
           line == CrashLine::Anr;
}

}  // namespace droidtail
