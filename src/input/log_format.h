#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/log_record.h"

namespace droidtail {

/// The record of one trimmed log line in any format droidtail reads (brief,
/// time, threadtime, with logcat's year, usec/nsec, zone, uid and printable
/// modifiers), or nullopt for a line that is no record. With `empty_messages`,
/// a line that ends at its colon (an empty message, trimmed) is a record too.
std::optional<LogRecord> parse_log_line(std::string_view line, bool empty_messages = false);

/// Width of the time column: "HH:MM:SS.mmm".
inline constexpr int TIME_COLUMN_WIDTH = 12;

/// Appends the record's time of day cut to milliseconds, or TIME_COLUMN_WIDTH
/// blanks for a record without a time. Nothing after it (no separating space).
void append_time_column(std::string& out, const LogRecord& record);

/// Appends the record as logcat's brief format writes it: "L/TAG(PID): message",
/// the tag padded to 8 bytes and the PID right-aligned in 5.
void append_brief_line(std::string& out, const LogRecord& record);

/// The record as a brief line, for the stages that match the whole line: a brief
/// line itself, the brief part of a time line, or a threadtime record rewritten
/// into `scratch`. `line` is the text the record was parsed from.
std::string_view brief_form(std::string_view line, const LogRecord& record, std::string& scratch);

}  // namespace droidtail
