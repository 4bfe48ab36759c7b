#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/bridge.h"
#include "model/adb_device.h"
#include "model/exit_status.h"

namespace droidtail {

/// Says why a device in the list cannot be streamed from (unauthorized, offline)
/// and returns the usage status; nothing for a device in state "device".
std::optional<ExitStatus> refuse_unusable_device(const AdbDevice& device, bool no_color);

/// The base adb command that addresses one device.
Command device_command(const std::string& serial);

/// A short name for each device, for its column and banners: its model
/// (ro.product.model) when every device has one and no two share it, which is
/// what a person calls a phone; else its serial, whole up to 16 characters,
/// else its last 8.
std::vector<std::string> short_device_names(const std::vector<std::string>& serials,
                                            const std::vector<std::string>& models);

/// The device's model as its properties say (empty when it cannot be read).
std::string get_device_model(const std::string& serial);
/// The same for the device that `base_adb_command` addresses.
std::string get_device_model(const Command& base_adb_command);

}  // namespace droidtail
