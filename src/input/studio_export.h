#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "input/byte_source.h"
#include "model/log_source.h"

namespace droidtail {

/// Whether a capture's first bytes open a JSON document, as an Android Studio
/// .logcat export does (no log line starts with '{').
bool starts_as_json(std::string_view head);

/// The largest .logcat document read: Android Studio's own buffer holds a few
/// megabytes, and the messages kept for reading take about as much again.
inline constexpr std::size_t MAX_EXPORT_BYTES = std::size_t{256} << 20;

/// Reads an Android Studio .logcat export (one JSON document, its records in
/// "logcatMessages", each a "header" and a "message") from `bytes` to its end.
/// Gives each line of each message as a record line in Android Studio's
/// Standard layout, with the export's time in UTC (zone +0000), PID, TID, tag,
/// process name and level; a process marker (an empty header) as its text.
/// The messages are kept as the export holds them, and their lines made one
/// message at a time as they are read. Throws CaptureError naming `name` for a
/// document that is no valid export or is larger than `max_bytes`: at once when
/// its `size` is known (a regular file), else once that many bytes are read.
std::unique_ptr<LogSource> read_studio_export(ByteSource& bytes, const std::string& name,
                                              std::size_t max_bytes = MAX_EXPORT_BYTES,
                                              std::optional<std::uint64_t> size = std::nullopt);

}  // namespace droidtail
