#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/device_settings.h"
#include "input/device_tables.h"
#include "model/adb_device.h"
#include "model/state.h"
#include "utils/pattern.h"

namespace droidtail {

using Command = std::vector<std::string>;

/// A command run to its end: its words, its exit status, and both outputs
/// decoded as UTF-8 (U+FFFD for undecodable bytes) with CR LF and CR read as LF.
struct FinishedCommand {
    Command command;
    int exit_status = 0;
    std::string stdout_text;
    std::string stderr_text;
};

/// The server start: success or failure, each with the finished command.
struct ServerStartOutcome {
    bool success = false;
    FinishedCommand command;
};

/// "adb", then "-s SERIAL", "-d", "-e" as the options ask, in that order.
Command get_adb_command(const DeviceSettings& settings);

/// Runs "start-server". When adb cannot be launched at all, the failure carries
/// the system's description as its standard error and a shell-like status (127, 126).
ServerStartOutcome start_adb_server(const Command& base_adb_command);

/// The attached devices in list order; absent when there are none or "devices" fails.
std::optional<std::vector<AdbDevice>> get_adb_devices(const Command& base_adb_command);

/// The packages of the visible applications in dump order; absent when the dump
/// holds no block of visible processes or cannot be had.
std::optional<std::vector<std::string>> get_current_app_package(const Command& base_adb_command);

/// The device's process table (PID to name) of the catch-all packages and their
/// sub-processes, or of all with `all`. Asks "ps -A" first: without it, Android 8
/// and later list only the shell's own processes; older devices that take -A as a
/// name filter (a header and no row) are asked again with plain "ps".
PidMap get_processes(const Command& base_adb_command, const std::vector<std::string>& catchall_packages, bool all);

/// Runs "wait-for-device" to its end: it returns once the device is attached and
/// ready. Throws Interrupted at Ctrl-C.
FinishedCommand wait_for_device(const Command& base_adb_command);

/// The state of the device the switches address ("get-state"); absent when adb
/// finds none (or several) or says a state this program does not know.
std::optional<AdbState> get_device_state(const Command& base_adb_command);

/// The id of the device's current boot (it changes at every boot); absent when it
/// cannot be read.
std::optional<std::string> get_boot_id(const Command& base_adb_command);

/// Parsers of the command outputs, apart from running them.

/// The device list from "devices" output: standard output, or standard error when
/// that is empty; the header line skipped, empty lines ignored. A line that is not
/// exactly a serial and a known state is left out.
std::optional<std::vector<AdbDevice>> parse_adb_devices(std::string_view stdout_text, std::string_view stderr_text);

/// Bytes decoded as UTF-8 with U+FFFD, CR LF and lone CR turned into LF.
std::string decode_captured_text(std::string_view bytes);

}  // namespace droidtail
