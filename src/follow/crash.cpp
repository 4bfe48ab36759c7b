#include "follow/crash.h"

#include "utils/pattern.h"

namespace droidtail {

namespace {

// Each shape is tried only under the tag that writes it: nearly every record
// fails on the tag, which costs a length check.
const Regex JAVA_CRASH_PROCESS(R"(^Process: ([^\s,]+), PID: (\d+)\s*$)");
// Android 9 and later end the line with the crashing process: ", pid N (NAME)".
const Regex FATAL_SIGNAL(R"(^Fatal signal \d+ \(SIG[A-Z0-9]+\)(?:.*, pid (\d+) \((.*)\)\s*$)?)");
const Regex TOMBSTONE_PROCESS(R"(^pid: (\d+), tid: \d+, name: .*?  >>> (.*) <<<\s*$)");
const Regex ANR(R"(^ANR in ([^\s(]+))");

}  // namespace

CrashHeader find_crash_header_of_tag(std::string_view tag, std::string_view message) {
    if (tag == "AndroidRuntime") {
        // system_server's own crash is written with stars around it.
        if (message.starts_with("FATAL EXCEPTION: ") || message.starts_with("FATAL EXCEPTION IN SYSTEM PROCESS: ") ||
            message.starts_with("*** FATAL EXCEPTION IN SYSTEM PROCESS: ")) {
            return {CrashLine::JavaCrash, {}, {}};
        }
        if (message.starts_with("Process: ")) {
            if (const auto m = JAVA_CRASH_PROCESS.match(message)) {
                return {CrashLine::JavaCrashProcess, m->group(1), m->group(2)};
            }
        }
    } else if (tag == "libc") {
        if (message.starts_with("Fatal signal ")) {
            if (const auto m = FATAL_SIGNAL.match(message)) return {CrashLine::FatalSignal, m->group(2), m->group(1)};
        }
    } else if (tag == "DEBUG") {
        if (message.starts_with("*** *** ***")) return {CrashLine::TombstoneStart, {}, {}};
        if (message.starts_with("pid: ")) {
            if (const auto m = TOMBSTONE_PROCESS.match(message)) {
                return {CrashLine::TombstoneProcess, m->group(2), m->group(1)};
            }
        }
    } else if (tag == "ActivityManager") {
        if (message.starts_with("ANR in ")) {
            if (const auto m = ANR.match(message)) return {CrashLine::Anr, m->group(1), {}};
        }
    }
    return {};
}

}  // namespace droidtail
