/*
 * Checks device-related options of the command line. add_buffers validates and collects the names
 * in one buffer value, while device_option_conflict looks for combinations in an options record
 * that exclude each other. Both return nothing on success and an error text otherwise, leaving its
 * printing to the caller.
 */
#include "cli/device_options.h"

#include <algorithm>

namespace droidtail {

std::optional<std::string> add_buffers(std::string_view value, std::vector<std::string>& buffers) {
    for (;;) {
        const auto comma = value.find(',');
        const std::string_view name = value.substr(0, comma);
        if (std::find(std::begin(LOGCAT_BUFFERS), std::end(LOGCAT_BUFFERS), name) == std::end(LOGCAT_BUFFERS)) {
            std::string choices;
            for (const auto buffer : LOGCAT_BUFFERS) {
                if (!choices.empty()) choices += ", ";
                choices += buffer;
            }
            return ": invalid choice: '" + std::string(name) + "' (choose from " + choices + ")";
        }
        // "main,crash,main" adds two names. Names before a bad one are already added when the
        // error returns, and an empty piece, as in "main,", is an error too.
        if (std::find(buffers.begin(), buffers.end(), name) == buffers.end()) buffers.emplace_back(name);
        if (comma == std::string_view::npos) return std::nullopt;
        value.remove_prefix(comma + 1);
    }
}

std::optional<std::string> device_option_conflict(const CliArgs& args) {
    // The boot before is read once, to its end: there is nothing to reconnect to.
    if (args.last_boot && args.reconnect) return "argument -L/--last: not allowed with argument -R/--reconnect";
    if (args.last_boot && args.file) return "argument -L/--last: not allowed with argument -f/--file";
    if (args.all_devices && !args.serials.empty()) {
        return "argument --all-devices: not allowed with argument -s/--serial";
    }
    // The first match decides the wording: -d is named before -e, and several adb servers before
    // several devices.
    if (several_devices(args) && (args.use_device || args.use_emulator)) {
        return std::string("argument ") + (args.use_device ? "-d/--device" : "-e/--emulator") +
               (args.adb_servers.size() > 1 ? ": not allowed with several adb servers"
                                            : ": not allowed with several devices");
    }
    return std::nullopt;
}

}  // namespace droidtail
