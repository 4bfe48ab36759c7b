#pragma once

#include <string_view>

namespace droidtail {

/// The state of a device as the device list reports it.
enum class AdbState { Device, Emulator, Offline, UnAuthorized, Recovery, Sideload, NoPermissions, NoDevice };

/// The state whose device-list text ("device", "unauthorized", ...) equals `text`
/// lower-cased; anything else throws std::invalid_argument with
/// "Invalid AdbState: {text lower-cased}".
AdbState adb_state_from_str(std::string_view text);

/// The enumerator's name, as the user sees it ("Device", "UnAuthorized").
std::string_view adb_state_name(AdbState state);

}  // namespace droidtail
