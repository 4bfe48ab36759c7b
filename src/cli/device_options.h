#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/cli_args.h"

namespace droidtail {

/// The buffers logcat's -b takes, in the order the help names them.
inline constexpr std::string_view LOGCAT_BUFFERS[] = {"main",   "system", "crash",    "events", "radio",
                                                      "kernel", "stats",  "security", "all",    "default"};

/// Adds the buffers of one -b value (a name, or names separated by commas) to
/// `buffers`, each once; the text of the error after the option's name when a
/// name is not one of LOGCAT_BUFFERS.
std::optional<std::string> add_buffers(std::string_view value, std::vector<std::string>& buffers);

/// The device options that cannot go together (-L with -R or -f, --all-devices
/// with a device switch, several serials with -d or -e); the error's text.
std::optional<std::string> device_option_conflict(const CliArgs& args);

/// Whether the run streams more than one device: several -s, --all-devices, or several adb servers.
inline bool several_devices(const CliArgs& args) {
    return args.all_devices || args.serials.size() > 1 || args.adb_servers.size() > 1;
}

}  // namespace droidtail
