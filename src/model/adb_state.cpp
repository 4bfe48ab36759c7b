/*
 * Converts device states to and from text through one table, which both directions search from the
 * top.
 */
#include "model/adb_state.h"

#include <array>
#include <stdexcept>
#include <string>
#include <utility>

namespace droidtail {

namespace {

struct StateEntry {
    AdbState state;
    std::string_view text;
    std::string_view name;
};

// The middle column must stay lowercase, since input is lowered before it is compared.
constexpr std::array<StateEntry, 8> STATES{{
    {AdbState::Device, "device", "Device"},
    {AdbState::Emulator, "emulator", "Emulator"},
    {AdbState::Offline, "offline", "Offline"},
    {AdbState::UnAuthorized, "unauthorized", "UnAuthorized"},
    {AdbState::Recovery, "recovery", "Recovery"},
    {AdbState::Sideload, "sideload", "Sideload"},
    {AdbState::NoPermissions, "nopermissions", "NoPermissions"},
    {AdbState::NoDevice, "nodevice", "NoDevice"},
}};

}  // namespace

// Folds ASCII letters only, so "Offline" and "OFFLINE" both give Offline. Text not in the table,
// the empty string included, throws.
AdbState adb_state_from_str(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    for (const auto& entry : STATES) {
        if (entry.text == lowered) return entry.state;
    }
    throw std::invalid_argument("Invalid AdbState: " + lowered);
}

std::string_view adb_state_name(AdbState state) {
    for (const auto& entry : STATES) {
        if (entry.state == state) return entry.name;
    }
    // Reached only for a value without a table entry, so a new state needs its row above.
    return "?";
}

}  // namespace droidtail
