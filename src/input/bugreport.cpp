/*
 * Recognises a bug report by its first lines, tells its logcat lines from the others and gathers
 * facts from those others. BugReportScanner makes a first pass over every line, and the
 * last_log_line it finds lets a LogSectionFilter stop early on a second pass. Both count lines
 * from 1 and feed them in order to a LogSectionTracker, so the two passes must see the same lines
 * for the number to fit.
 */
#include "input/bugreport.h"

#include <algorithm>

#include "input/device_tables.h"
#include "output/status.h"
#include "utils/pattern.h"

namespace droidtail {

namespace {

constexpr std::string_view DUMPSTATE_HEADER = "== dumpstate:";
constexpr std::string_view SECTION_START = "------ ";
constexpr std::string_view SECTION_END = " ------";
constexpr std::string_view FINGERPRINT_LABEL = "Build fingerprint:";
constexpr std::string_view ACTIVITIES_HEADING = "ACTIVITY MANAGER ACTIVITIES (dumpsys activity activities)";
constexpr std::string_view VISIBLE_BLOCK_START = "VisibleActivityProcess:";
constexpr std::string_view PID_MAPPINGS_HEADING = "PID mappings:";
// The visible block is one line on every device seen; a block that never closes stops here.
constexpr std::size_t VISIBLE_BLOCK_LIMIT = 64 * 1024;

// A row such as "PID #1234: ProcessRecord{ab12 1234:com.example.app/u0a5}" gives 1234 and
// com.example.app. The name runs to the last slash before the closing brace.
const Regex PID_MAPPING(R"(^\s*PID #(\d+): ProcessRecord\{\S+ \d+:(.+)/\w+\}\s*$)");

std::string_view trim_ascii(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// True for an empty line as well, which is how judge_dumpstate_header gets past blank lines.
bool only_equals_signs(std::string_view line) { return line.find_first_not_of('=') == std::string_view::npos; }

}  // namespace

HeaderVerdict judge_dumpstate_header(std::string_view head, bool at_end) {
    std::size_t pos = 0;
    for (;;) {
        // Either character ends a line, so "\r\n" gives one more, empty line, which is skipped
        // like any other empty one.
        const auto end = head.find_first_of("\r\n", pos);
        const bool complete = end != std::string_view::npos;
        const std::string_view line = head.substr(pos, complete ? end - pos : std::string_view::npos);
        if (line.starts_with(DUMPSTATE_HEADER)) return HeaderVerdict::BugReport;
        if (!complete && !at_end) {
            // A line still coming: it may yet become the header or a line of "=".
            return DUMPSTATE_HEADER.starts_with(line) || only_equals_signs(line) ? HeaderVerdict::NeedMore
                                                                                 : HeaderVerdict::NotBugReport;
        }
        // An unfinished line gets here only at the end of the text, where no header can follow it.
        if (!only_equals_signs(line) || !complete) return HeaderVerdict::NotBugReport;
        pos = end + 1;
    }
}

bool is_section_line(std::string_view line) {
    line = trim_ascii(line);
    // The length test keeps the two marks from sharing their space: "------ ------" has 13
    // characters and would pass both other tests, but 14 are needed. It also keeps the subtraction
    // in is_logcat_heading from going below zero.
    return line.size() >= SECTION_START.size() + SECTION_END.size() && line.starts_with(SECTION_START) &&
           line.ends_with(SECTION_END);
}

bool is_logcat_heading(std::string_view line) {
    if (!is_section_line(line)) return false;
    line = trim_ascii(line);
    line = line.substr(SECTION_START.size(), line.size() - SECTION_START.size() - SECTION_END.size());
    // "NAME (COMMAND)": the command is the last group in brackets (a name may hold one too).
    if (!line.ends_with(')')) return false;
    const auto open = line.rfind('(');
    if (open == std::string_view::npos) return false;
    // Both brackets are dropped here, then the arguments, then the directory: "(/system/bin/logcat
    // -d)" becomes "/system/bin/logcat -d", "/system/bin/logcat" and at last "logcat".
    std::string_view command = line.substr(open + 1, line.size() - open - 2);
    command = command.substr(0, command.find(' '));
    const auto slash = command.rfind('/');
    if (slash != std::string_view::npos) command.remove_prefix(slash + 1);
    return command == "logcat";
}

bool LogSectionTracker::on_section_line(std::string_view line) {
    // A line that only begins with the dashes is ordinary text and belongs to whatever section is
    // open.
    if (!is_section_line(line)) return in_log_;
    // Any heading or closing line ends a logcat section, so one whose closing
    // line is missing ends at the next section all the same.
    in_log_ = is_logcat_heading(line);
    return false;
}

bool BugReportScanner::add_line(std::string_view line) {
    ++line_number_;
    // Log lines stop here and never reach add_other_line, so a logged text that looks like a
    // heading cannot open a block.
    if (sections_.is_log_line(line)) {
        summary_.last_log_line = line_number_;
        return true;
    }
    add_other_line(line);
    return false;
}

void BugReportScanner::add_other_line(std::string_view line) {
    // The header lasts until the first section line. Each field keeps the first value found that
    // is not empty.
    if (in_header_) {
        if (summary_.dumpstate_time.empty() && line.starts_with(DUMPSTATE_HEADER)) {
            summary_.dumpstate_time = trim_ascii(line.substr(DUMPSTATE_HEADER.size()));
        } else if (summary_.fingerprint.empty() && line.starts_with(FINGERPRINT_LABEL)) {
            std::string_view value = trim_ascii(line.substr(FINGERPRINT_LABEL.size()));
            if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
                value = value.substr(1, value.size() - 2);
            }
            summary_.fingerprint = value;
        } else if (is_section_line(line)) {
            in_header_ = false;
        }
    }
    // Sets visible_done_ whatever the parsing gave, so later dumps of the activities are ignored.
    const auto finish_visible_block = [&] {
        summary_.visible_packages = parse_visible_packages(visible_text_);
        visible_text_.clear();
        visible_done_ = true;
        block_ = Block::None;
    };
    switch (block_) {
        case Block::Activities:
            // The dump of the activities ends at the dividing line of the next dump.
            if (line.starts_with('-')) {
                block_ = Block::None;
                // This dump counts as the only one even when it held no visible block.
                visible_done_ = true;
                break;
            }
            if (const auto at = line.find(VISIBLE_BLOCK_START); at != std::string_view::npos) {
                visible_text_ = line;
                // The search starts at the label, so a bracket earlier on the line does not close
                // the block.
                if (line.find(']', at) != std::string_view::npos) {
                    finish_visible_block();
                } else {
                    block_ = Block::VisibleBlock;
                }
            }
            return;
        case Block::VisibleBlock:
            visible_text_ += '\n';
            visible_text_ += line;
            // At the limit the text gathered so far is parsed as it is.
            if (line.find(']') != std::string_view::npos || visible_text_.size() > VISIBLE_BLOCK_LIMIT) {
                finish_visible_block();
            }
            return;
        case Block::PidMappings:
            if (const auto row = PID_MAPPING.match(line)) {
                // A PID listed more than once keeps its last name.
                summary_.pid_mappings.insert_or_assign(std::string(row->group(1)), std::string(row->group(2)));
                return;
            }
            // The first line that is no row ends the list, but it may be a heading itself, so it
            // goes on to the checks below.
            block_ = Block::None;
            break;
        case Block::None: break;
    }
    if (!visible_done_ && line.starts_with(ACTIVITIES_HEADING)) {
        block_ = Block::Activities;
    } else if (line.ends_with(PID_MAPPINGS_HEADING) && trim_ascii(line) == PID_MAPPINGS_HEADING) {
        block_ = Block::PidMappings;
    }
}

bool LogSectionFilter::read_line(std::string_view& line) {
    for (;;) {
        if (last_log_line_ && line_number_ >= *last_log_line_) return false;
        if (!lines_->read_line(line)) return false;
        ++line_number_;
        if (sections_.is_log_line(line)) {
            // Taken over only for a line that is handed out, so skipped lines leave no trace in
            // the facts.
            facts_ = lines_->facts();
            return true;
        }
    }
}

PidMap preloaded_pid_map(const BugReportSummary& summary, const std::vector<std::string>& catchall_packages, bool all) {
    PidMap pids;
    for (const auto& [pid, name] : summary.pid_mappings) {
        if (is_process_table_name_kept(name, catchall_packages, all)) pids.emplace(pid, name);
    }
    return pids;
}

std::string bug_report_status_text(const BugReportSummary& summary) {
    std::string text = "Bug report";
    if (!summary.fingerprint.empty()) text += " of " + visible_outside_text(summary.fingerprint);
    if (!summary.dumpstate_time.empty()) text += ", dumpstate of " + visible_outside_text(summary.dumpstate_time);
    return text;
}

}  // namespace droidtail
