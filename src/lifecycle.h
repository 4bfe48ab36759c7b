#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace droidtail {

struct CliArgs;
struct State;
class LineOutput;

/// A process start recognised in a log line.
struct StartRecord {
    std::string started_pid;
    std::string started_uid;
    std::string started_gids;
    std::string started_package;
    std::string started_target;
};

/// A process death recognised in a message; both absent when none is.
struct DeathPair {
    std::optional<std::string> dead_pid;
    std::optional<std::string> dead_process_name;
};

std::optional<StartRecord> get_started_processes(std::string_view line);
DeathPair get_dead_processes(std::string_view message);

/// The start stage: a start of a followed process enters the PID map and writes
/// the green banner. Returns true when the line ends there.
bool handle_process_start(std::string_view line, State& state, const CliArgs& args, LineOutput& out,
                          int full_header_width);

/// The death stage: a recognised death leaves the PID map and writes the red
/// banner. Returns true when the line ends there.
bool handle_process_death(std::string_view message, State& state, const CliArgs& args, LineOutput& out,
                          int full_header_width);

}  // namespace droidtail
