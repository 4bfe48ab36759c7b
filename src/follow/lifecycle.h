#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "follow/events.h"
#include "model/log_record.h"

namespace droidtail {

struct State;

/// The process start that `line` (a brief line) tells of, if any.
std::optional<ProcessStart> find_process_start(std::string_view line);
/// The process death that `message` tells of: its PID and name both absent when none.
ProcessDeath find_process_death(std::string_view message);

/// Whether a record may hold a process start: the start shapes need "Start
/// proc " in the message, or a dalvik ">>>>> " line.
inline bool may_hold_start(const LogRecord& record) {
    return record.message.find("Start proc ") != std::string_view::npos ||
           (record.tag == "dalvikvm" && record.message.starts_with(">>>>> "));
}

/// The start stage: a start of a followed process enters the PID map and
/// becomes the application's PID. Returns the start when the line ends there.
std::optional<ProcessStart> follow_process_start(std::string_view line, State& state);

/// The first characters of every death shape's message.
extern const std::array<bool, 256> DEATH_FIRST_CHARACTERS;

/// Whether `message` may be a death: any other first character (nearly every
/// message has one) settles the death stage at once.
inline bool may_be_death(std::string_view message) {
    return !message.empty() && DEATH_FIRST_CHARACTERS[static_cast<unsigned char>(message[0])];
}

/// follow_process_death for a message that may_be_death.
std::optional<ProcessDeath> follow_possible_death(std::string_view message, State& state);

/// The death stage: a recognised death leaves the PID map. Returns the death
/// when the line ends there. Settled inline for nearly every message.
inline std::optional<ProcessDeath> follow_process_death(std::string_view message, State& state) {
    if (!may_be_death(message)) return std::nullopt;
    return follow_possible_death(message, state);
}

}  // namespace droidtail
