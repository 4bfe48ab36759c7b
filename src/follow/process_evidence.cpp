/*
 * Works out from a log's own lines which PIDs ran the followed packages and from which line each
 * is to be followed. A line gives at most one mention of a PID and a process. From it feed keeps
 * where that PID last started or died, whatever the process, and an entry in follows_ if the
 * process is followed. Lines go through feed or feed_raw in rising order first; feed_end_raw may
 * then read earlier lines, numbered the same way, and can only move an entry's start later. The
 * passes share the buffers brief_ and decoded_, so a line's views serve one call.
 */
#include "follow/process_evidence.h"

#include <algorithm>

#include "follow/crash.h"
#include "follow/filters.h"
#include "follow/lifecycle.h"
#include "input/log_format.h"
#include "input/pasted_formats.h"
#include "utils/pattern.h"
#include "utils/text.h"

namespace droidtail {

namespace {

// The system names a running process by its record in many of its lines.
const Regex PROCESS_RECORD(R"(ProcessRecord\{[0-9a-f]+ (\d+):([a-zA-Z0-9._:]+)/\w+\})");
// The events buffer: am_proc_start [user,pid,uid,name,…], am_proc_died [user,pid,name,…].
const Regex EVENTS_PROCESS(R"(^\[\d+,(\d+),(?:\d+,)?([a-zA-Z0-9._:]+)[,\]])");

std::optional<ProcessMention> mention(std::string_view pid, std::string_view process, ProcessMention::Kind kind) {
    // A line can have the right shape and still lack a PID or a name; such a half mention is
    // dropped here, so no caller gets one with an empty field.
    if (pid.empty() || process.empty()) return std::nullopt;
    return ProcessMention{std::string(pid), std::string(process), kind};
}

/// A start or death as the lifecycle stages read them.
std::optional<ProcessMention> lifecycle_mention(std::string_view line, const LogRecord& record, const LineFacts& facts,
                                                std::string& scratch) {
    if (facts.may_start || record.tag == "dalvikvm") {
        // The start shapes read a brief line: another format is rewritten, only when it may hold one.
        const bool rewrite =
            record.format == LogFormat::Time || (record.format != LogFormat::Brief && may_hold_start(record));
        if (const auto started = find_process_start(rewrite ? brief_form(line, record, scratch) : line)) {
            return mention(started->started_pid, started->started_package, ProcessMention::Kind::Started);
        }
    }
    // Also reached when the line passed the start check but held no start. A death counts only
    // with both its PID and its name.
    if (may_be_death(record.message)) {
        const ProcessDeath dead = find_process_death(record.message);
        if (dead.dead_pid && dead.dead_process_name) {
            return mention(*dead.dead_pid, *dead.dead_process_name, ProcessMention::Kind::Died);
        }
    }
    return std::nullopt;
}

// The starts and deaths of every process, which end what a PID was: ">>>>> "
// starts a dalvik process, "Process " dies (with "has died"), "_proc_" is the
// events buffer's am_proc_start and am_proc_died.
constexpr std::string_view LIFECYCLE_MARKERS[] = {"Start proc ",     ">>>>> ",   "Killing ",
                                                  "No longer want ", "has died", "_proc_"};

}  // namespace

// The result holds views of the state's names, so it is good only while those names stay as they
// are.
std::vector<std::string_view> package_markers(const State& state) {
    std::vector<std::string_view> markers(state.catchall_packages.begin(), state.catchall_packages.end());
    markers.insert(markers.end(), state.named_processes.begin(), state.named_processes.end());
    return markers;
}

std::vector<std::string_view> lifecycle_markers() {
    return std::vector<std::string_view>(std::begin(LIFECYCLE_MARKERS), std::end(LIFECYCLE_MARKERS));
}

std::optional<ProcessMention> find_process_mention(std::string_view line, const LogRecord& record,
                                                   const LineFacts& facts, std::string& scratch) {
    // The first reader to find something wins. Starts and deaths go first because only they end
    // what a PID was: a death line that also holds a process record must not be taken for a
    // running process.
    if (auto found = lifecycle_mention(line, record, facts, scratch)) return found;
    const CrashHeader crash = find_crash_header(record.tag, record.message);
    // A native crash's "Fatal signal" line names its process too (Android 9 on).
    if (crash.line == CrashLine::JavaCrashProcess || crash.line == CrashLine::TombstoneProcess ||
        crash.line == CrashLine::FatalSignal) {
        return mention(crash.pid, crash.process, ProcessMention::Kind::Running);
    }
    if (record.tag.starts_with("am_proc_")) {
        const bool started = record.tag == "am_proc_start";
        if (started || record.tag == "am_proc_died") {
            // A start of "[0,4321,10123,com.app,…]" gives PID 4321, skips 10123 as the optional
            // number, and gives the name com.app; a death has no such number, and the name follows
            // the PID.
            if (const auto m = EVENTS_PROCESS.search(record.message)) {
                return mention(m->group(1), m->group(2),
                               started ? ProcessMention::Kind::Started : ProcessMention::Kind::Died);
            }
        }
        // Other am_proc_ tags, and messages of another shape, stop here without a search for a
        // process record.
        return std::nullopt;
    }
    if (record.message.find("ProcessRecord{") != std::string_view::npos) {
        if (const auto m = PROCESS_RECORD.search(record.message)) {
            return mention(m->group(1), m->group(2), ProcessMention::Kind::Running);
        }
    }
    return std::nullopt;
}

std::string_view followed_package_of(std::string_view process, const State& state) {
    const auto& named = state.named_processes;
    // A sub-process named outright, such as "com.app:remote", stays its own entry instead of being
    // counted under "com.app".
    if (std::find(named.begin(), named.end(), process) != named.end()) return process;
    // Without a colon find gives npos, and the whole name is returned. Either way the result is a
    // view into `process` and lives no longer than it.
    return process.substr(0, process.find(':'));
}

void ProcessEvidence::feed_raw(std::size_t index, std::string_view bytes, const State& state) {
    const std::string_view line = strip_unicode_space(without_logcat_colour(decode_utf8_view(bytes, decoded_)));
    if (const auto record = parse_log_line(line)) feed(index, line, *record, scan_line(line), state);
}

void ProcessEvidence::feed_end_raw(std::size_t index, std::string_view bytes) {
    const std::string_view line = strip_unicode_space(without_logcat_colour(decode_utf8_view(bytes, decoded_)));
    const auto record = parse_log_line(line);
    if (!record) return;
    const auto found = find_process_mention(line, *record, scan_line(line), brief_);
    if (!found || found->kind == ProcessMention::Kind::Running) return;
    for (FollowFrom& follow : follows_) {
        if (follow.pid == found->pid && !follow.started && index < follow.named_at) {
            follow.line = std::max(follow.line, index + 1);
        }
    }
}

std::optional<std::size_t> ProcessEvidence::last_named_at() const {
    std::optional<std::size_t> last;
    for (const FollowFrom& follow : follows_) {
        if (!follow.started && follow.named_at > 0) last = std::max(last.value_or(0), follow.named_at);
    }
    return last;
}

void ProcessEvidence::feed(std::size_t index, std::string_view line, const LogRecord& record, const LineFacts& facts,
                           const State& state) {
    const auto found = find_process_mention(line, record, facts, brief_);
    if (!found) return;
    const auto ended = ended_at_.find(found->pid);
    const std::size_t from = ended == ended_at_.end() ? 0 : ended->second;
    // Stored before the check for followed processes, since what ran under the PID earlier is
    // often a process nobody follows.
    if (found->kind != ProcessMention::Kind::Running) ended_at_.insert_or_assign(found->pid, index + 1);
    if (!is_followed_process(found->process, state)) return;
    // A start runs the process from its line on; any other mention, since the PID's last end.
    if (taken_.try_emplace(found->pid, found->process).second) {
        // Only a PID's first mention for a followed process gets here, so follows_ has one entry
        // for each PID and later mentions leave its line alone.
        const std::size_t first = found->kind == ProcessMention::Kind::Started ? index + 1 : from;
        const bool started = found->kind == ProcessMention::Kind::Started;
        follows_.push_back(FollowFrom{found->pid, found->process, first, index, started});
    }
    const std::string_view package = followed_package_of(found->process, state);
    auto named = std::find_if(named_.begin(), named_.end(), [&](const Named& n) { return n.package == package; });
    if (named == named_.end()) named = named_.insert(named_.end(), Named{std::string(package), {}});
    if (std::find(named->pids.begin(), named->pids.end(), found->pid) == named->pids.end()) {
        named->pids.push_back(found->pid);
    }
}

}  // namespace droidtail
