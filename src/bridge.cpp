/*
 * Builds the start of an adb command line from the parsed options; a serial that is present but
 * empty counts as absent, so -s has a word after it.
 */
#include "bridge.h"

#include "model/cli_args.h"

namespace droidtail {

Command get_adb_command(const CliArgs& args) {
    Command command{"adb"};
    if (args.device_serial && !args.device_serial->empty()) {
        command.push_back("-s");
        command.push_back(*args.device_serial);
    }
    if (args.use_device) command.push_back("-d");
    if (args.use_emulator) command.push_back("-e");
    return command;
}

PidMap get_processes(const Command&, const std::vector<std::string>&, const CliArgs&) { return {}; }

}  // namespace droidtail
