#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge.h"
#include "model/log_source.h"
#include "process.h"  // LaunchError: the log clear and the logcat child throw it

namespace droidtail {

struct CliArgs;

/// With -c: appends the packages of the applications visible on the device.
void merge_current_apps(const Command& base_adb_command, std::vector<std::string>& packages);

/// Server start, device list and log clear, with their messages. Returns the
/// exit status when the run must end (server failure, no device, several
/// devices and none chosen, the device unauthorized or offline).
std::optional<int> run_live_startup(const Command& base_adb_command, const CliArgs& args);

/// What a started server said: its standard output, or its standard error when
/// that is empty, without empty lines; empty when there is nothing to show.
std::string server_output_block(const FinishedCommand& command);

/// Starts the logcat child as the log source; throws LaunchError.
std::unique_ptr<LogSource> start_logcat(const Command& logcat_command);

/// After the end of the log: waits for the source's end and reports a logcat
/// child that failed, with what it said. Returns the run's exit status: 1 for
/// such a failure, else 0.
int finish_log(LogSource& source, bool no_color);

}  // namespace droidtail
