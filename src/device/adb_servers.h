#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/bridge.h"
#include "model/adb_server.h"

namespace droidtail {

/// The names of the devices for their column and banners: each named as
/// short_device_names names it, with its server's host ahead ("HOST/NAME")
/// where two devices of different servers would otherwise look the same, and
/// its port (":PORT/NAME") where the host does not tell them apart: short, as
/// the column is.
std::vector<std::string> lab_device_names(const std::vector<DeviceAddress>& devices,
                                          const std::vector<std::string>& models);

/// The device column's widest: a longer name is cut with "…".
inline constexpr int DEVICE_COLUMN_CAP = 20;

/// The device column's width: `chosen` (--device-width), else the longest
/// name's, at most DEVICE_COLUMN_CAP.
int device_column_width(int longest, std::optional<int> chosen);

/// How the start-up names a streamed device: "NAME (SERIAL) on HOST:PORT",
/// without what would repeat the name or what is not known.
std::string streamed_device_text(const DeviceAddress& device, const std::string& name);

/// A name for a device that arrives while the others stream, whose names stay:
/// its model when no other device has that name, else its serial as
/// short_device_names shortens it, with its server ahead where that is taken too.
std::string arriving_device_name(const DeviceAddress& device, const std::string& model,
                                 const std::vector<std::string>& taken);

}  // namespace droidtail
