#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/log_record.h"
#include "model/state.h"
#include "utils/line_scan.h"

namespace droidtail {

/// A PID that one of the system's own lines names for a process, and what the
/// line says happened to it there.
struct ProcessMention {
    enum class Kind {
        Running,  ///< named as it runs (a process record, a crash's process line)
        Started,  ///< a start: what the PID was before is another process
        Died,     ///< a death: the process ran up to here
    };
    std::string pid;
    std::string process;
    Kind kind = Kind::Running;
};

/// The process `record` names, if it is a line of the system that names one:
/// "ProcessRecord{… PID:NAME/u0a1}", "Process: NAME, PID: N" of a Java crash, a
/// tombstone's "pid: N … >>> NAME <<<", libc's "Fatal signal … pid N (NAME)", the events buffer's am_proc_start and
/// am_proc_died, and every start and death the lifecycle knows. `line` is the
/// record's trimmed line; `scratch` holds its brief form when a start is looked for.
std::optional<ProcessMention> find_process_mention(std::string_view line, const LogRecord& record,
                                                   const LineFacts& facts, std::string& scratch);

/// A followed process's PID to follow from a line of the log on (counted from
/// 0 as the lines are read), where no start the session follows shows it.
struct FollowFrom {
    std::string pid;
    std::string process;
    std::size_t line = 0;
    std::size_t named_at = 0;  ///< the line that first named it for the process
    bool started = false;      ///< that line was its start
};

/// What a log says of the processes of the followed packages, line by line:
/// from which line each PID ran one of them, and which PIDs it named for each.
class ProcessEvidence {
public:
    /// The PIDs a package was named with, in the order first named.
    struct Named {
        std::string package;  ///< as given on the command line
        std::vector<std::string> pids;
    };

    /// Takes the record of the trimmed line `line`, read as line `index`.
    void feed(std::size_t index, std::string_view line, const LogRecord& record, const LineFacts& facts,
              const State& state);
    /// The same for a raw line of a capture, decoded and trimmed as the read loop does.
    void feed_raw(std::size_t index, std::string_view bytes, const State& state);
    /// A raw line of a second pass that looks only for starts and deaths: one of
    /// a PID before the line that named it ends what the PID ran before.
    void feed_end_raw(std::size_t index, std::string_view bytes);
    /// The last line a PID was first named on, when a start or death before it
    /// may still move where it is followed from.
    std::optional<std::size_t> last_named_at() const;

    /// Each PID first named for a followed process, from the line after its
    /// last start or death before that (a PID is reused after its process
    /// dies), or from the first line when it had none.
    const std::vector<FollowFrom>& follows() const { return follows_; }
    /// Every PID named for each followed package.
    const std::vector<Named>& named() const { return named_; }

private:
    std::vector<FollowFrom> follows_;
    PidMap taken_;  ///< the PIDs of follows_
    /// The line after the last start or death of each PID so far.
    std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>> ended_at_;
    std::vector<Named> named_;
    std::string brief_;
    std::string decoded_;
};

/// The followed packages' names: every line that names a PID for them holds
/// one, so a first pass need look at no other line.
std::vector<std::string_view> package_markers(const State& state);
/// The texts of every start and death: a second pass for what ended a PID need look at no other line.
std::vector<std::string_view> lifecycle_markers();

/// The package of the command line that `process` belongs to: the process
/// itself, or the package a sub-process ("pkg:remote") belongs to.
std::string_view followed_package_of(std::string_view process, const State& state);

}  // namespace droidtail
