#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/log_source.h"
#include "model/state.h"

namespace droidtail {

/// What the first bytes of a text say: whether it is a bug report (its dumpstate
/// header, "== dumpstate: TIME", after any lines of "=" or empty lines), or
/// whether more bytes are needed to tell.
enum class HeaderVerdict { BugReport, NotBugReport, NeedMore };
/// `at_end`: `head` is the whole text.
HeaderVerdict judge_dumpstate_header(std::string_view head, bool at_end);

/// Whether `line` heads or closes a dumpstate section: "------ NAME (COMMAND) ------",
/// "------ 0.571s was the duration of 'NAME' ------".
bool is_section_line(std::string_view line);
/// Whether a section line heads a section whose command runs logcat (SYSTEM LOG, EVENT LOG, RADIO LOG…).
bool is_logcat_heading(std::string_view line);

/// Follows the sections of a report line by line: tells the lines of its logcat
/// sections (their headings and closing lines excluded) from all the others.
class LogSectionTracker {
public:
    /// Whether `line`, the next line of the report, belongs to a logcat section.
    bool is_log_line(std::string_view line) {
        if (line.starts_with("------ ")) return on_section_line(line);
        return in_log_;
    }

private:
    bool on_section_line(std::string_view line);
    bool in_log_ = false;
};

/// What a bug report tells beside its log, read in a first pass over it.
struct BugReportSummary {
    std::string dumpstate_time;  ///< "2025-12-09 17:04:14", from the dumpstate header
    std::string fingerprint;     ///< the build fingerprint without its quotes; empty when the header has none
    /// Every PID of the "PID mappings:" lists (dumpsys activity processes) with its full process name.
    PidMap pid_mappings;
    /// The packages of the visible applications (dumpsys activity activities), as
    /// get_current_app_package gives them from a device; absent as it is there.
    std::optional<std::vector<std::string>> visible_packages;
    /// The number of the last line (from 1) that belongs to a logcat section; 0 when none does.
    std::uint64_t last_log_line = 0;
};

/// Builds the summary from every line of a report, in order.
class BugReportScanner {
public:
    /// Takes the next line; whether it belongs to a logcat section.
    bool add_line(std::string_view line);
    const BugReportSummary& summary() const { return summary_; }
    BugReportSummary take_summary() { return std::move(summary_); }

private:
    enum class Block { None, Activities, VisibleBlock, PidMappings };

    void add_other_line(std::string_view line);

    BugReportSummary summary_;
    LogSectionTracker sections_;
    std::uint64_t line_number_ = 0;
    bool in_header_ = true;
    bool visible_done_ = false;
    Block block_ = Block::None;
    std::string visible_text_;
};

/// The lines of a report that belong to its logcat sections; the others are skipped.
class LogSectionFilter : public LogSource {
public:
    /// `last_log_line` (from the first pass) ends the reading there, since no log line comes after it.
    explicit LogSectionFilter(std::unique_ptr<LogSource> lines,
                              std::optional<std::uint64_t> last_log_line = std::nullopt)
        : lines_(std::move(lines)), last_log_line_(last_log_line) {}
    SourceEnd finish() override { return lines_->finish(); }
    bool read_line(std::string_view& line) override;
    bool wait_for_line(SteadyTime deadline) override { return lines_->wait_for_line(deadline); }

private:
    std::unique_ptr<LogSource> lines_;
    std::optional<std::uint64_t> last_log_line_;
    std::uint64_t line_number_ = 0;
    LogSectionTracker sections_;
};

/// The PID map that a run starts with: the report's PID mappings taken as live
/// mode takes the device's process table (every one with `all`, else those
/// named exactly as a catch-all package).
PidMap preloaded_pid_map(const BugReportSummary& summary, const std::vector<std::string>& catchall_packages, bool all);

/// The status line that names the report before its log, such as
/// "Bug report of FINGERPRINT, dumpstate of 2025-12-09 17:04:14", the report's
/// own text in it with its controls made visible.
std::string bug_report_status_text(const BugReportSummary& summary);

}  // namespace droidtail
