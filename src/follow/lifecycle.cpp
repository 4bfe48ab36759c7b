#include "follow/lifecycle.h"

#include <algorithm>
#include <array>

#include "follow/filters.h"
#include "model/state.h"
#include "utils/pattern.h"

namespace droidtail {

namespace {

// Starts, tried on the whole line in this order.
const Regex PID_START(R"(^.*: Start proc (\d+):([a-zA-Z0-9._:]+)/[a-z0-9]+ for .*? \{(.*?)\}$)");
const Regex PID_START_UGID(R"(^.*: Start proc ([a-zA-Z0-9._:]+) for ([a-z]+ [^:]+): pid=(\d+) uid=(\d+) gids=(.*)$)");
const Regex PID_START_DALVIK(R"(^E/dalvikvm\(\s*(\d+)\): >>>>> ([a-zA-Z0-9._:]+) \[ userId:0 \| appId:(\d+) \]$)");

// Deaths, tried on the message in this order.
const Regex PID_KILL(R"(^Killing (\d+):([a-zA-Z0-9._:]+)/[^:]+: (.*)$)");
const Regex PID_LEAVE(R"(^No longer want ([a-zA-Z0-9._:]+) \(pid (\d+)\): .*$)");
const Regex PID_DEATH(R"(^Process ([a-zA-Z0-9._:]+) \(pid (\d+)\) has died.*$)");

// Fixed text that each pattern needs: nearly every line lacks all of it, and a
// substring test is far cheaper than running the patterns.
constexpr std::string_view START_PROC_TEXT = ": Start proc ";
constexpr std::string_view DALVIK_PREFIX = "E/dalvikvm(";
constexpr std::string_view DALVIK_TEXT = "): >>>>> ";
constexpr std::string_view KILL_TEXT = "Killing ";
constexpr std::string_view LEAVE_TEXT = "No longer want ";
constexpr std::string_view DEATH_TEXT = "Process ";

/// A shape of start or death message that devices write besides the ones above,
/// tried only when those fail. The group numbers say where each field is; 0
/// leaves the field empty.
struct FurtherShape {
    enum class Kind { Start, Death };
    Kind kind;
    std::string_view seen_on;     ///< Android versions and vendors that write it
    std::string_view fixed_text;  ///< text the line (start) or message (death) must hold
    Regex pattern;
    int pid;
    int process;
    int uid = 0;
    int gids = 0;
    int target = 0;
};

// Every "Start proc", "Killing", "has died", "No longer want" and ">>>>> " line
// of the captured device logs is either recognised (above or here) or left
// alone on purpose:
// - "E/dalvikvm: >>>>> Normal User" (Samsung 4.4) comes just before the
//   ">>>>> pkg [ userId:0 | appId:N ]" line of the same start and names no process.
// - "D/AndroidRuntime: >>>>>> AndroidRuntime START ... <<<<<<" and ">>>>>> START
//   com.android.internal.os.RuntimeInit uid N <<<<<<" (4.4 to 13) start a runtime
//   for a shell command (am, pm), not an application process.
// - "TIME-OUT KILL (timeout was Nms),I/ActivityManager(...): Killing ..." is a
//   test harness's text glued in front of a record: not a log record at all.
// - Threadtime captures (Android 13) are not brief lines and never reach these
//   patterns; their messages ("for  {" with an empty kind, "has died: cch+95 CEM",
//   isolated uids such as u0ai9) already fit the shapes above.
const FurtherShape FURTHER_SHAPES[] = {
    {FurtherShape::Kind::Start, "Android 5.0-5.1 (Nexus 6): no braces around the target", START_PROC_TEXT,
     Regex(
         R"(^.*: Start proc (\d+):([a-zA-Z0-9._:]+)/[a-z0-9]+ for (?:[a-z][a-z-]*(?: [a-z][a-z-]*)*)?(?: ([^ {}]+))?$)"),
     1, 2, 0, 0, 3},
    {FurtherShape::Kind::Death, "Samsung Android 4.4 (Galaxy S5 mini): the adj before \"has died\"", "Process ",
     Regex(R"(^Process ([a-zA-Z0-9._:]+) \(pid (\d+)\) \(adj -?\d+\) has died.*$)"), 2, 1},
    {FurtherShape::Kind::Death, "Android 4.x: a kill of the whole record, such as a background ANR", "Killing ",
     Regex(R"(^Killing ProcessRecord\{[0-9a-f]+ (\d+):([a-zA-Z0-9._:]+)/[a-z0-9]+\}: .*$)"), 1, 2},
};

/// Whether a line (start) or message (death) holds the fixed text of `shape`;
/// `start_text` says whether the line holds START_PROC_TEXT, searched once.
bool holds(std::string_view text, const FurtherShape& shape, bool start_text) {
    if (shape.kind == FurtherShape::Kind::Death) return text.starts_with(shape.fixed_text);
    if (shape.fixed_text == START_PROC_TEXT) return start_text;
    return text.find(shape.fixed_text) != std::string_view::npos;
}

/// Whether the line holds START_PROC_TEXT. Searched from its capital S, which
/// few lines hold, where a plain search stops at every colon of every line.
bool holds_start_text(std::string_view line) {
    constexpr std::string_view after_colon = START_PROC_TEXT.substr(2);
    for (std::size_t pos = line.find(after_colon, 2); pos != std::string_view::npos;
         pos = line.find(after_colon, pos + 1)) {
        if (line[pos - 2] == ':' && line[pos - 1] == ' ') return true;
    }
    return false;
}

std::string group_text(const RegexMatch& match, int group) {
    return group > 0 ? std::string(match.group(static_cast<std::size_t>(group))) : std::string();
}

}  // namespace

std::optional<ProcessStart> find_process_start(std::string_view line) {
    const bool start_text = holds_start_text(line);
    if (start_text) {
        if (const auto m = PID_START.match(line)) {
            return ProcessStart{std::string(m->group(1)), "", "", std::string(m->group(2)), std::string(m->group(3))};
        }
        if (const auto m = PID_START_UGID.match(line)) {
            return ProcessStart{std::string(m->group(3)), std::string(m->group(4)), std::string(m->group(5)),
                                std::string(m->group(1)), std::string(m->group(2))};
        }
    }
    if (line.starts_with(DALVIK_PREFIX) && line.find(DALVIK_TEXT) != std::string_view::npos) {
        if (const auto m = PID_START_DALVIK.match(line)) {
            return ProcessStart{std::string(m->group(1)), std::string(m->group(3)), "", std::string(m->group(2)), ""};
        }
    }
    for (const auto& shape : FURTHER_SHAPES) {
        if (shape.kind != FurtherShape::Kind::Start || !holds(line, shape, start_text)) continue;
        if (const auto m = shape.pattern.match(line)) {
            return ProcessStart{group_text(*m, shape.pid), group_text(*m, shape.uid), group_text(*m, shape.gids),
                                group_text(*m, shape.process), group_text(*m, shape.target)};
        }
    }
    return std::nullopt;
}

const std::array<bool, 256> DEATH_FIRST_CHARACTERS = [] {
    std::array<bool, 256> first{};
    for (const std::string_view prefix : {KILL_TEXT, LEAVE_TEXT, DEATH_TEXT}) {
        first[static_cast<unsigned char>(prefix[0])] = true;
    }
    for (const auto& shape : FURTHER_SHAPES) {
        if (shape.kind == FurtherShape::Kind::Death) first[static_cast<unsigned char>(shape.fixed_text[0])] = true;
    }
    return first;
}();

ProcessDeath find_process_death(std::string_view message) {
    if (!may_be_death(message)) return {};
    std::optional<RegexMatch> m;
    if (message.starts_with(KILL_TEXT) && (m = PID_KILL.match(message))) {
        return {std::string(m->group(1)), std::string(m->group(2))};
    }
    if (message.starts_with(LEAVE_TEXT) && (m = PID_LEAVE.match(message))) {
        return {std::string(m->group(2)), std::string(m->group(1))};
    }
    if (message.starts_with(DEATH_TEXT) && (m = PID_DEATH.match(message))) {
        return {std::string(m->group(2)), std::string(m->group(1))};
    }
    for (const auto& shape : FURTHER_SHAPES) {
        if (shape.kind != FurtherShape::Kind::Death || !holds(message, shape, false)) continue;
        if (const auto m = shape.pattern.match(message))
            return {group_text(*m, shape.pid), group_text(*m, shape.process)};
    }
    return {};
}

std::optional<ProcessStart> follow_process_start(std::string_view line, State& state) {
    auto started = find_process_start(line);
    if (!started) return std::nullopt;
    if (!is_followed_process(started->started_package, state)) {
        // A PID followed from the command line takes its name from a start that names it.
        const auto known = state.pids_map.find(started->started_pid);
        if (known != state.pids_map.end() && known->second.empty()) known->second = started->started_package;
        return std::nullopt;
    }
    state.pids_map.insert_or_assign(started->started_pid, started->started_package);
    state.app_pid = started->started_pid;
    return started;
}

std::optional<ProcessDeath> follow_possible_death(std::string_view message, State& state) {
    ProcessDeath dead = find_process_death(message);
    if (!dead.dead_pid) return std::nullopt;
    state.pids_map.erase(*dead.dead_pid);
    return dead;
}

}  // namespace droidtail
