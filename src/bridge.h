#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/state.h"

namespace droidtail {

struct CliArgs;

using Command = std::vector<std::string>;

/// "adb", then "-s SERIAL", "-d", "-e" as the options ask, in that order.
Command get_adb_command(const CliArgs& args);

/// The device's process table (PID to name) of the followed packages, or of all with `all`.
PidMap get_processes(const Command& base_adb_command, const std::vector<std::string>& catchall_packages,
                     const CliArgs& args);

}  // namespace droidtail
