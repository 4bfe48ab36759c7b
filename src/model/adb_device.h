#pragma once

#include <string>

#include "model/adb_state.h"

namespace droidtail {

/// One entry of the device list.
struct AdbDevice {
    std::string device_id;
    AdbState device_state = AdbState::Device;

    bool operator==(const AdbDevice&) const = default;
};

/// The record's text form: AdbDevice { device_id = 'emulator-5554', device_state = Device }.
/// A quote or backslash in the serial is escaped with a backslash.
std::string to_string(const AdbDevice& device);

}  // namespace droidtail
