#pragma once

#include <optional>
#include <string>
#include <vector>

#include "device/adb_servers.h"
#include "device/backoff.h"
#include "device/device_settings.h"
#include "model/adb_device.h"
#include "model/exit_status.h"

namespace droidtail {

/// Whether `server` answers ("start-server": a local one is started as adb
/// starts one, a remote one never is); what adb said when it does not.
bool server_answers(const AdbServer& server, std::string* said = nullptr);

/// Waits until `server` answers again, the pauses between tries growing to a
/// few seconds; throws Interrupted at Ctrl-C.
void wait_for_server(const AdbServer& server, const Pause& pause);

/// Reaches every named server. One that does not answer is an error that names
/// it (every one is said, then the usage status); with -R it is waited for.
std::optional<ExitStatus> reach_adb_servers(const DeviceSettings& settings, const Pause& pause);

/// One server's device list (no server: the one adb finds by itself).
struct ServerDevices {
    std::optional<AdbServer> server;
    std::vector<AdbDevice> devices;
};

/// The devices to stream from the lists: those -s names (a serial alone on the
/// one server that has it, HOST:PORT/SERIAL on that server), every device in
/// state "device" with --all-devices, else the only one attached. Each one that
/// cannot be used is said, then the usage status.
std::optional<ExitStatus> choose_listed_devices(const std::vector<ServerDevices>& lists, const DeviceSettings& settings,
                                                std::vector<DeviceAddress>& chosen);

/// choose_listed_devices on the named servers' lists, each list said.
std::optional<ExitStatus> choose_server_devices(const DeviceSettings& settings, std::vector<DeviceAddress>& chosen);

}  // namespace droidtail
