#pragma once

#include <cstddef>
#include <string_view>

#include "model/log_record.h"

namespace droidtail::log_parts {

// The pieces of logcat's grammar that the other layouts are built of, for
// their parsers: each reads into `record` the fields it finds.

/// The stamp that starts a time or threadtime line ("MM-DD" or "YYYY-MM-DD", a
/// space, "HH:MM:SS" and 3, 6 or 9 digits, an optional zone): the position
/// after it, or npos.
std::size_t read_stamp(std::string_view line, LogRecord& record);
/// What follows a stamp ending at `pos` (npos: none): " L/TAG( PID): message"
/// (time) or " [UID] PID TID L TAG: message" (threadtime).
bool read_after_stamp(std::string_view line, std::size_t pos, LogRecord& record, bool ends_at_colon);
/// "L/TAG( PID): message" at the line's start (brief).
bool read_brief(std::string_view line, LogRecord& record, bool ends_at_colon);

}  // namespace droidtail::log_parts
