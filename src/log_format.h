#pragma once

#include <optional>
#include <string_view>

#include "model/log_record.h"

namespace droidtail {

/// The record of one trimmed log line in any format droidtail reads, or nullopt
/// for a line that is no record.
std::optional<LogRecord> parse_log_line(std::string_view line);

}  // namespace droidtail
