#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/log_record.h"
#include "model/owned_record.h"

namespace droidtail {

/// Follows native-crash tombstones through the log, fed every record before
/// filtering. A tombstone runs from the dumper's "*** *** ***" line to the next
/// such line or to the first record of another PID. Its first lines say nothing
/// of whose crash it is, so they are held until its "pid: N … >>> NAME <<<"
/// line: a followed process's tombstone is then shown whole under that
/// process's PID, any other released to the usual filters as it was.
class TombstoneTracker {
public:
    /// Whether the process of `pid` and `name` (from the "pid:" line) is followed.
    using IsFollowed = std::function<bool(std::string_view pid, std::string_view name)>;

    enum class Action {
        Pass,  ///< the record goes through the usual stages
        Hold,  ///< nothing is written for it now: the tracker keeps it
        Show,  ///< the record belongs to a followed tombstone: shown under `crash_pid`
    };

    /// What to write for one fed record: first the `released` records (under
    /// `crash_pid` when `released_attributed`, else through the usual stages),
    /// then the record itself as `action` says. Views stay valid until the next call.
    struct Step {
        Action action = Action::Pass;
        std::span<const OwnedRecord> released;
        bool released_attributed = false;
        std::string_view crash_pid;      ///< with Show and attributed releases
        std::string_view crash_process;  ///< its name as the tombstone gives it
    };

    /// Feeds one record; `record` views `line`, which is copied when held.
    Step feed(std::string_view line, const LogRecord& record, const IsFollowed& is_followed);

    /// At the end of the input: the records still held, to go through the usual stages.
    std::span<const OwnedRecord> finish();

    /// A tombstone that never names its process gives up its held lines after this many.
    static constexpr std::size_t MAX_HELD = 16;

private:
    enum class Phase { Idle, Holding, Showing };

    void start_holding(std::string_view line, const LogRecord& record);
    /// Moves the held records to the released ones.
    void release();

    Phase phase_ = Phase::Idle;
    std::string dumper_pid_;
    std::string crash_pid_;
    std::string crash_process_;
    std::vector<OwnedRecord> held_;
    std::vector<OwnedRecord> released_;
};

}  // namespace droidtail
