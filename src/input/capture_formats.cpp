#include "input/capture_formats.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "input/long_format.h"
#include "input/studio_export.h"
#include "input/studio_text.h"
#include "output/status.h"

namespace droidtail {

namespace {

// A header longer than this is no dumpstate header.
constexpr std::size_t HEADER_LOOK_LIMIT = 64 * 1024;

/// The bytes of `stream` up to where its header can be judged, and the verdict.
CaptureHead read_head(ByteSource& stream) {
    CaptureHead head;
    char buffer[4096];
    for (;;) {
        HeaderVerdict verdict = judge_dumpstate_header(head.bytes, false);
        if (verdict == HeaderVerdict::NeedMore && head.bytes.size() >= HEADER_LOOK_LIMIT) {
            verdict = HeaderVerdict::NotBugReport;
        }
        if (verdict == HeaderVerdict::NeedMore) {
            const std::size_t n = stream.read(buffer, sizeof buffer);
            if (n > 0) {
                head.bytes.append(buffer, n);
                continue;
            }
            verdict = judge_dumpstate_header(head.bytes, true);
        }
        head.bug_report = verdict == HeaderVerdict::BugReport;
        return head;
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

Capture lines_only(std::unique_ptr<LogSource> lines) {
    Capture capture;
    capture.lines = std::move(lines);
    return capture;
}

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

Capture read_bug_report(CaptureStart start) {
    // The PID mappings stand after the log sections: the report is read once for
    // them, keeping its log sections (a few MB) for the log; a larger log is read again.
    CaptureFile& file = start.file;
    if (!file.rewindable()) file.keep_for_rereading(start.head, *start.rest);
    start.rest.reset();
    BugReportScanner scanner;
    std::string kept;
    const bool all_kept = scan_report(file, scanner, kept, start.kept_log_bytes);
    BugReportSummary summary = scanner.take_summary();
    std::unique_ptr<LogSource> lines;
    if (all_kept) {
        lines = std::make_unique<CaptureLineSource>(std::make_unique<TextSource>(std::move(kept)));
    } else {
        lines = std::make_unique<LogSectionFilter>(std::make_unique<CaptureLineSource>(file.stream()),
                                                   summary.last_log_line);
    }
    Capture capture = lines_only(std::move(lines));
    capture.report = std::move(summary);
    return capture;
}

/// An Android Studio export: read whole (to a bound), its lines given from memory.
Capture read_export(CaptureStart start) {
    PrefixedSource bytes(std::move(start.head), std::move(start.rest));
    return lines_only(read_studio_export(bytes, start.file.name(), MAX_EXPORT_BYTES, start.file.file_size()));
}

std::unique_ptr<LogSource> text_lines(CaptureStart& start) {
    return std::make_unique<CaptureLineSource>(
        std::make_unique<PrefixedSource>(std::move(start.head), std::move(start.rest)));
}

Capture read_studio_text(CaptureStart start) {
    return lines_only(std::make_unique<StudioContinuations>(text_lines(start)));
}

Capture read_long_format(CaptureStart start) {
    return lines_only(std::make_unique<LongFormatLines>(text_lines(start)));
}

Capture read_logcat_text(CaptureStart start) { return lines_only(text_lines(start)); }

const CaptureFormat FORMATS[] = {
    {"bug report", [](const CaptureHead& head) { return head.bug_report; }, read_bug_report, false},
    {"Android Studio .logcat export", [](const CaptureHead& head) { return starts_as_json(head.bytes); }, read_export,
     false},
    // Its raw lines lack their headers' columns: a first pass would read no record in them.
    {"logcat long", [](const CaptureHead& head) { return holds_long_header(head.bytes); }, read_long_format, false},
    {"Android Studio Logcat copy", [](const CaptureHead& head) { return holds_studio_line(head.bytes); },
     read_studio_text, true},
    {"logcat text", [](const CaptureHead&) { return true; }, read_logcat_text, true},
};

}  // namespace

std::span<const CaptureFormat> capture_formats() { return FORMATS; }

Capture read_capture(CaptureFile file, std::size_t kept_log_bytes) {
    auto stream = file.stream();
    CaptureHead head = read_head(*stream);
    const CaptureFormat& format = *std::find_if(std::begin(FORMATS), std::end(FORMATS),
                                                [&](const CaptureFormat& row) { return row.detect(head); });
    Capture capture = format.read(CaptureStart{file, std::move(head.bytes), std::move(stream), kept_log_bytes});
    if (format.first_pass_reads && file.rewindable()) capture.rereadable = file;
    capture.format = &format;
    return capture;
}

std::string no_records_note(std::size_t empty_records, std::string_view first_unread) {
    if (empty_records == 1) return "1 record, with an empty message";
    if (empty_records > 1) return std::to_string(empty_records) + " records, all with empty messages";
    std::string note =
        "No log records in the input: droidtail reads logcat's brief, process, tag, time, threadtime and long "
        "formats with any of their modifiers (adb logcat -v brief, -v process, -v tag, -v time, -v threadtime, "
        "-v long; year, zone, epoch, monotonic, usec, nsec, uid, printable, color), Android Studio's copied "
        "Logcat lines (Standard and Compact views, and those before 2022) and .logcat exports, Eclipse's DDMS "
        "copies, and bug reports";
    if (first_unread.empty()) return note;
    // Enough of the line to know it by; a whole line may be megabytes.
    constexpr std::size_t SHOWN = 100;
    std::string_view shown = first_unread;
    const bool cut = shown.size() > SHOWN;
    if (cut) {
        shown = shown.substr(0, SHOWN);
        while (!shown.empty() && (static_cast<unsigned char>(first_unread[shown.size()]) & 0xC0) == 0x80) {
            shown.remove_suffix(1);
        }
    }
    return note + "; its first line is no record: \"" + visible_outside_text(shown) + (cut ? "\xE2\x80\xA6" : "") +
           "\"";
}

Capture open_capture(const std::string& path) { return read_capture(CaptureFile::open(path)); }

Capture open_standard_input_capture() {
    return read_capture(CaptureFile::from_descriptor(STDIN_FILENO, "standard input"));
}

}  // namespace droidtail
