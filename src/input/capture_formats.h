#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "input/bugreport.h"
#include "input/byte_source.h"
#include "input/capture_file.h"
#include "model/log_source.h"

namespace droidtail {

struct CaptureFormat;

/// A capture ready to read: a bug report, with what it tells, or a plain log.
struct Capture {
    std::optional<BugReportSummary> report;  ///< present for a bug report
    std::unique_ptr<LogSource> lines;        ///< what the read loop reads: a report's logcat sections, or every line
    /// A capture whose format a first pass reads and that can be read from its
    /// start again (a regular file), for a first pass before the read loop.
    std::optional<CaptureFile> rereadable;
    const CaptureFormat* format = nullptr;  ///< the row of capture_formats() it was read by
};

/// The first bytes of a capture, read to tell its format.
struct CaptureHead {
    std::string bytes;
    bool bug_report = false;  ///< they open a dumpstate header
};

/// What a format's reader starts from: the capture, its first bytes (already
/// taken from `rest`), and the rest of its bytes.
struct CaptureStart {
    CaptureFile& file;
    std::string head;
    std::unique_ptr<ByteSource> rest;
    std::size_t kept_log_bytes;  ///< see KEPT_LOG_BYTES
};

/// One format of capture that droidtail reads: a row of capture_formats().
struct CaptureFormat {
    std::string_view name;
    /// Whether a capture's first bytes are in this format.
    bool (*detect)(const CaptureHead& head);
    /// The capture's lines (and a report's summary), from its start.
    Capture (*read)(CaptureStart start);
    /// The lines the session is fed are the capture's own lines one for one,
    /// split as for_each_marked_line splits them: a first pass over its raw
    /// bytes names each line by the number the session counts it by.
    bool first_pass_reads;
};

/// Every format, in the order they are tried: the first whose detector takes
/// the head reads the capture. The last takes any text.
std::span<const CaptureFormat> capture_formats();

/// How many bytes of a report's logcat sections the first pass keeps, so that
/// they are not inflated and read a second time; a report with more is read again.
inline constexpr std::size_t KEPT_LOG_BYTES = 64u << 20;

/// The note for a capture that held lines but no record: "N records, all with
/// empty messages" when `empty_records` (records a view of columns does not
/// show) is not 0; else "No log records in the input", every format droidtail
/// reads, and the first line that was no record (`first_unread`), quoted and made visible.
std::string no_records_note(std::size_t empty_records, std::string_view first_unread);

/// Reads an opened capture in the first format of capture_formats() that its
/// head is in. A bug report (zip or text) is read through once for its summary
/// before its log is given (from what that pass kept of it, up to
/// `kept_log_bytes`, else read again); a report that cannot be read twice (a
/// pipe) is first kept in an unlinked temporary file, so its log starts once
/// the pipe has ended. Any other text streams as it comes, as standard input
/// always has. Throws CaptureError when it cannot be read.
Capture read_capture(CaptureFile file, std::size_t kept_log_bytes = KEPT_LOG_BYTES);
/// FILE of -f: read_capture of CaptureFile::open.
Capture open_capture(const std::string& path);
/// Standard input in piped mode: read_capture of its descriptor.
Capture open_standard_input_capture();

}  // namespace droidtail
