#include "input/bugreport.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "input/capture_file.h"
#include "input/device_tables.h"
#include "input/studio_export.h"
#include "input/studio_text.h"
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
// A header longer than this is no dumpstate header.
constexpr std::size_t HEADER_LOOK_LIMIT = 64 * 1024;

const Regex PID_MAPPING(R"(^\s*PID #(\d+): ProcessRecord\{\S+ \d+:(.+)/\w+\}\s*$)");

std::string_view trim_ascii(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

bool only_equals_signs(std::string_view line) { return line.find_first_not_of('=') == std::string_view::npos; }

/// The bytes of `stream` up to where its header can be judged, and the verdict.
HeaderVerdict read_head(ByteSource& stream, std::string& head) {
    char buffer[4096];
    for (;;) {
        const HeaderVerdict verdict = judge_dumpstate_header(head, false);
        if (verdict != HeaderVerdict::NeedMore) return verdict;
        if (head.size() >= HEADER_LOOK_LIMIT) return HeaderVerdict::NotBugReport;
        const std::size_t n = stream.read(buffer, sizeof buffer);
        if (n == 0) return judge_dumpstate_header(head, true);
        head.append(buffer, n);
    }
}

/// The bytes of a string, as a source of lines.
class TextSource : public ByteSource {
public:
    explicit TextSource(std::string text) : text_(std::move(text)) {}
    std::size_t read(char* buffer, std::size_t size) override {
        const std::size_t n = std::min(size, text_.size() - given_);
        std::memcpy(buffer, text_.data() + given_, n);
        given_ += n;
        return n;
    }

private:
    std::string text_;
    std::size_t given_ = 0;
};

/// The first pass over a report: its summary, and its logcat sections' lines
/// into `kept` while they fit in `limit` bytes (else `kept` is cleared and false returned).
bool scan_report(CaptureFile& file, BugReportScanner& scanner, std::string& kept, std::size_t limit) {
    bool keeping = limit > 0;
    CaptureLineSource lines(file.stream());
    std::string_view line;
    while (lines.read_line(line)) {
        if (!scanner.add_line(line) || !keeping) continue;
        // A line cut for its length would be cut again when read back: such a report is read again.
        if (kept.size() + line.size() + 1 > limit || line.size() >= LineReader::MAX_LINE_BYTES) {
            keeping = false;
            std::string().swap(kept);
            continue;
        }
        kept += line;
        kept += '\n';
    }
    return keeping;
}

}  // namespace

Capture read_capture(CaptureFile file, std::size_t kept_log_bytes) {
    auto stream = file.stream();
    std::string head;
    if (read_head(*stream, head) != HeaderVerdict::BugReport) {
        if (starts_as_json(head)) {
            // An Android Studio export: read whole (to a bound), its lines given from memory.
            PrefixedSource bytes(std::move(head), std::move(stream));
            return {std::nullopt, read_studio_export(bytes, file.name()), std::nullopt};
        }
        std::optional<CaptureFile> rereadable;
        if (file.rewindable()) rereadable = file;
        const bool studio = holds_studio_line(head);
        std::unique_ptr<LogSource> lines =
            std::make_unique<CaptureLineSource>(std::make_unique<PrefixedSource>(std::move(head), std::move(stream)));
        if (studio) lines = std::make_unique<StudioContinuations>(std::move(lines));
        return {std::nullopt, std::move(lines), std::move(rereadable)};
    }
    // The PID mappings stand after the log sections: the report is read once for
    // them, keeping its log sections (a few MB) for the log; a larger log is read again.
    if (!file.rewindable()) file.keep_for_rereading(head, *stream);
    stream.reset();
    BugReportScanner scanner;
    std::string kept;
    const bool all_kept = scan_report(file, scanner, kept, kept_log_bytes);
    BugReportSummary summary = scanner.take_summary();
    std::unique_ptr<LogSource> lines;
    if (all_kept) {
        lines = std::make_unique<CaptureLineSource>(std::make_unique<TextSource>(std::move(kept)));
    } else {
        lines = std::make_unique<LogSectionFilter>(std::make_unique<CaptureLineSource>(file.stream()),
                                                   summary.last_log_line);
    }
    return {std::move(summary), std::move(lines), std::nullopt};
}

HeaderVerdict judge_dumpstate_header(std::string_view head, bool at_end) {
    std::size_t pos = 0;
    for (;;) {
        const auto end = head.find_first_of("\r\n", pos);
        const bool complete = end != std::string_view::npos;
        const std::string_view line = head.substr(pos, complete ? end - pos : std::string_view::npos);
        if (line.starts_with(DUMPSTATE_HEADER)) return HeaderVerdict::BugReport;
        if (!complete && !at_end) {
            // A line still coming: it may yet become the header or a line of "=".
            return DUMPSTATE_HEADER.starts_with(line) || only_equals_signs(line) ? HeaderVerdict::NeedMore
                                                                                 : HeaderVerdict::NotBugReport;
        }
        if (!only_equals_signs(line) || !complete) return HeaderVerdict::NotBugReport;
        pos = end + 1;
    }
}

bool is_section_line(std::string_view line) {
    line = trim_ascii(line);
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
    std::string_view command = line.substr(open + 1, line.size() - open - 2);
    command = command.substr(0, command.find(' '));
    const auto slash = command.rfind('/');
    if (slash != std::string_view::npos) command.remove_prefix(slash + 1);
    return command == "logcat";
}

bool LogSectionTracker::on_section_line(std::string_view line) {
    if (!is_section_line(line)) return in_log_;
    // Any heading or closing line ends a logcat section, so one whose closing
    // line is missing ends at the next section all the same.
    in_log_ = is_logcat_heading(line);
    return false;
}

bool BugReportScanner::add_line(std::string_view line) {
    ++line_number_;
    if (sections_.is_log_line(line)) {
        summary_.last_log_line = line_number_;
        return true;
    }
    add_other_line(line);
    return false;
}

void BugReportScanner::add_other_line(std::string_view line) {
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
                visible_done_ = true;
                break;
            }
            if (const auto at = line.find(VISIBLE_BLOCK_START); at != std::string_view::npos) {
                visible_text_ = line;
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
            if (line.find(']') != std::string_view::npos || visible_text_.size() > VISIBLE_BLOCK_LIMIT) {
                finish_visible_block();
            }
            return;
        case Block::PidMappings:
            if (const auto row = PID_MAPPING.match(line)) {
                summary_.pid_mappings.insert_or_assign(std::string(row->group(1)), std::string(row->group(2)));
                return;
            }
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

Capture open_capture(const std::string& path) { return read_capture(CaptureFile::open(path)); }

Capture open_standard_input_capture() {
    return read_capture(CaptureFile::from_descriptor(STDIN_FILENO, "standard input"));
}

}  // namespace droidtail
