#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/adb_server.h"

namespace droidtail {

/// Which devices a live run addresses and how it treats them.
struct DeviceSettings {
    std::optional<std::string> device_serial;  ///< -s, the last one
    std::vector<std::string> serials;          ///< every -s in order: more than one streams each device
    bool all_devices = false;                  ///< --all-devices
    /// --adb-server, and the servers of -s HOST:PORT/SERIAL, in order: empty for adb's own
    std::vector<AdbServer> adb_servers;
    bool use_device = false;    ///< -d
    bool use_emulator = false;  ///< -e
    bool reconnect = false;     ///< -R
    /// The device's log is kept, not cleared: -k, -L, or --since on a device.
    bool keep_logcat = false;
    std::vector<std::string> buffers;  ///< -b, comma lists split
    bool no_color = false;             ///< status lines without colours

    /// Several devices stream, each into its own session: several -s, --all-devices, or several adb servers.
    bool several() const { return all_devices || serials.size() > 1 || adb_servers.size() > 1; }

    bool operator==(const DeviceSettings&) const = default;
};

}  // namespace droidtail
