/*
 * Decides whether a listed device can be used, reads its model and picks short names for a set of
 * devices. A refusal is printed here and returned as the exit status, so the caller has only to
 * stop with it. The models that get_device_model reads can be handed to short_device_names, which
 * falls back to serials when they do not tell the devices apart.
 */
#include "device/device_set.h"

#include <algorithm>

#include "input/child_process.h"
#include "output/status.h"
#include "utils/text.h"

namespace droidtail {

std::optional<ExitStatus> refuse_unusable_device(const AdbDevice& device, bool no_color) {
    if (device.device_state == AdbState::UnAuthorized) {
        print_status("ERROR: device " + visible_outside_text(device.device_id) + " is unauthorized", StatusStyle::Error,
                     no_color);
        print_status("Allow USB debugging in the dialog on the device and try again!", StatusStyle::Error, no_color);
        return ExitStatus::Usage;
    }
    if (device.device_state == AdbState::Offline) {
        print_status("ERROR: device " + visible_outside_text(device.device_id) + " is offline", StatusStyle::Error,
                     no_color);
        print_status("Reconnect the device (or restart adb with adb kill-server) and try again!", StatusStyle::Error,
                     no_color);
        return ExitStatus::Usage;
    }
    return std::nullopt;
}

Command device_command(const std::string& serial) { return {"adb", "-s", serial}; }

std::vector<std::string> short_device_names(const std::vector<std::string>& serials,
                                            const std::vector<std::string>& models) {
    // Models are used for all devices or for none, and must match the serials one to one. A single
    // empty or repeated model, as with two "Pixel 7", turns the whole set to serials.
    bool models_unique = models.size() == serials.size();
    for (std::size_t i = 0; models_unique && i < models.size(); ++i) {
        models_unique = !models[i].empty() && std::count(models.begin(), models.end(), models[i]) == 1;
    }
    if (models_unique) return models;
    // A USB serial, an emulator's or an address and port fits whole; a longer
    // one (an mDNS name) keeps its end, where serials of one kind differ.
    constexpr std::size_t LONGEST_WHOLE = 16;
    constexpr std::size_t KEPT_END = 8;
    std::vector<std::string> names;
    for (const auto& serial : serials) {
        // A serial of 16 characters stays whole, while the 20 of "abcdefghijklmnopqrst" shrink to
        // "mnopqrst".
        names.push_back(serial.size() > LONGEST_WHOLE ? serial.substr(serial.size() - KEPT_END) : serial);
    }
    // Serials that end alike keep their whole text.
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Replaces the whole list, which keeps its length, so the index stays valid. Serials that
        // are themselves equal stay equal; lab_device_names sets those apart by server.
        if (std::count(names.begin(), names.end(), names[i]) > 1) names = serials;
    }
    return names;
}

std::string get_device_model(const std::string& serial) { return get_device_model(device_command(serial)); }

std::string get_device_model(const Command& base_adb_command) {
    Command command = base_adb_command;
    command.insert(command.end(), {"shell", "getprop", "ro.product.model"});
    try {
        const CapturedRun run = run_captured(command);
        // A failure gives an empty model, the same as a device that reports none.
        if (run.exit_status != 0) return {};
        return std::string(strip_unicode_space(decode_captured_text(run.out)));
    } catch (const LaunchError&) {
        return {};
    }
}

}  // namespace droidtail
