#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bridge.h"
#include "model/log_source.h"

namespace droidtail {

struct CliArgs;

/// A child process that could not be started; what() says which and why.
class LaunchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// With -c: appends the packages of the applications visible on the device.
void merge_current_apps(const Command& base_adb_command, std::vector<std::string>& packages);

/// Server start, device list and log clear, with their messages. Returns the
/// exit status when the run must end (server failure, no device).
std::optional<int> run_live_startup(const Command& base_adb_command, const CliArgs& args);

/// Starts the logcat child as the log source; throws LaunchError.
std::unique_ptr<LogSource> start_logcat(const Command& logcat_command);

}  // namespace droidtail
