#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/log_record.h"

namespace droidtail {

/// Appends `text` (valid UTF-8) as a JSON string in quotes. Quotes, backslashes,
/// every C0 control, DEL and the C1 controls are escaped, so the line parses back
/// to exactly `text` and no control reaches a terminal that shows it.
void append_json_string(std::string& out, std::string_view text);

/// Appends a PID, TID or UID: a JSON number where the log wrote digits (no
/// leading zero, few enough for a 64-bit integer), else its text in quotes (a user's name).
void append_json_id(std::string& out, std::string_view id);

/// Appends one JSON Lines object, LF-terminated, for a record as it is shown:
/// `pid` and `message` as the re-attribution of backtraces left them, `package`
/// when the PID map knows the PID. Fields: "time" (date, time and zone as far as
/// the line has them, joined by spaces), "pid", "tid", "uid" (each when present),
/// "level" (the level letter as written), "tag", "package" (when known), "message".
/// PIDs, TIDs and UIDs are numbers where the log writes digits, else text (a
/// UID's name, "shell").
void append_json_record(std::string& out, const LogRecord& record, std::optional<std::string_view> pid,
                        std::optional<std::string_view> package, std::string_view message);

enum class BannerEvent { Start, Death };

/// Appends one JSON Lines object for a banner: "event" ("start" or "death"),
/// "pid", "package" and, for a start, "target" (what the process was started for).
void append_json_banner(std::string& out, BannerEvent event, std::string_view pid, std::string_view package,
                        std::optional<std::string_view> target = std::nullopt);

}  // namespace droidtail
