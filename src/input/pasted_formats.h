#pragma once

#include <string_view>

#include "model/log_record.h"

namespace droidtail {

/// The record of a trimmed line in one of the layouts that pasted logs take
/// beside logcat's brief, time and threadtime: logcat's `-v tag`, `-v process`
/// and `-v thread`, a brief or time line with a uid, a stamp in seconds (`-v epoch`,
/// `-v monotonic`) before a time or threadtime line, Eclipse's DDMS copy, and
/// Android Studio's Logcat before 2022. Fills `record` (level aside) and
/// returns true, or returns false for a line in none of them. With
/// `ends_at_colon`, a line that ends where its message would start is a record
/// of an empty message.
bool parse_pasted_line(std::string_view line, LogRecord& record, bool ends_at_colon);

/// `line` without the colour that logcat's `-v color` puts around each line
/// (an SGR sequence before it, "ESC[0m" after it); any other line as it is.
std::string_view without_logcat_colour(std::string_view line);

}  // namespace droidtail
