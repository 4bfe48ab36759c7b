#pragma once

#include <cstdint>
#include <optional>
#include <span>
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

/// The fields after a record's own, each written when not empty: "device" and
/// "buffer" (where the record came from), "retraced" (the decoded lines joined
/// by line feeds), "source" (the frame's file under --source-root: {"path", "line"},
/// the line when the frame names one).
struct JsonRecordTail {
    /// The PID the record is shown under where it is not its own (a backtrace
    /// line of the crash dumper given to the crashing app): "owner".
    std::string_view owner;
    std::string_view device;
    std::string_view server;  ///< the adb server's HOST:PORT, where one was named
    std::string_view buffer;
    std::span<const std::string> retraced;
    std::string_view source_path;
    std::int32_t source_line = 0;
};

/// Appends one JSON Lines object, LF-terminated, for a record as it is shown:
/// `pid` and `message` as the re-attribution of backtraces left them, `package`
/// when the PID map knows the PID. Fields: "time" (date, time and zone as far as
/// the line has them, joined by spaces), "pid", "tid", "uid" (each when present),
/// "level" (the level letter as written), "tag", "package" (when known), "message",
/// then those of `tail`. PIDs, TIDs and UIDs are numbers where the log writes
/// digits, else text (a UID's name, "shell").
void append_json_record(std::string& out, const LogRecord& record, std::optional<std::string_view> pid,
                        std::optional<std::string_view> package, std::string_view message,
                        const JsonRecordTail& tail = {});

enum class BannerEvent { Start, Death };

/// Appends one JSON Lines object for a banner: "event" ("start" or "death"),
/// "pid", "package", for a start "target" (what the process was started for)
/// and "device" and "server" when not empty.
void append_json_banner(std::string& out, BannerEvent event, std::string_view pid, std::string_view package,
                        std::optional<std::string_view> target = std::nullopt, std::string_view device = {},
                        std::string_view server = {}, const LogRecord* said_by = nullptr);

/// Makes the objects of append_json_record and append_json_banner in memory kept
/// from line to line: sized for the worst case once and never filled ahead, so
/// a line costs its own bytes alone. Each object made is valid until the next.
class JsonLineBuffer {
public:
    std::string_view record(const LogRecord& record, std::optional<std::string_view> pid,
                            std::optional<std::string_view> package, std::string_view message,
                            const JsonRecordTail& tail = {});
    /// `said_by`: the record whose line told the start or death, its time, level, tag and message written too.
    std::string_view banner(BannerEvent event, std::string_view pid, std::string_view package,
                            std::optional<std::string_view> target = std::nullopt, std::string_view device = {},
                            std::string_view server = {}, const LogRecord* said_by = nullptr);

private:
    /// The start of `room` bytes to write an object into.
    char* room(std::size_t room) {
        // The room a huge message needed is not kept for the ordinary lines after it.
        if (bytes_.size() > KEPT_ROOM && room <= KEPT_ROOM) std::string().swap(bytes_);
        if (bytes_.size() < room) bytes_.resize(room);
        return bytes_.data();
    }
    static constexpr std::size_t KEPT_ROOM = 1u << 20;

    std::string bytes_;
};

}  // namespace droidtail
