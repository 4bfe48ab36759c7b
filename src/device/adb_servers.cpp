/*
 * Makes the texts by which a reader tells devices apart: names for a whole set, a name for one
 * that arrives later, and the start-up text. Names come from short_device_names, and a server is
 * put ahead of one only on a clash. No state is kept, so arriving_device_name must be given the
 * names in use.
 */
#include "device/adb_servers.h"

#include <algorithm>

#include "device/device_set.h"

namespace droidtail {

std::vector<std::string> lab_device_names(const std::vector<DeviceAddress>& devices,
                                          const std::vector<std::string>& models) {
    std::vector<std::string> serials;
    for (const auto& device : devices) serials.push_back(device.serial);
    const std::vector<std::string> names = short_device_names(serials, models);
    std::vector<std::string> labelled = names;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        bool twin = false;
        bool same_host = false;
        for (std::size_t j = 0; j < devices.size(); ++j) {
            // Compares the plain names, not those already labelled, so that both of a pair get a
            // prefix. "emulator-5554" on hosts a and b becomes "a/emulator-5554" and
            // "b/emulator-5554"; on ports 5037 and 5038 of one host, ":5037/emulator-5554" and
            // ":5038/emulator-5554".
            if (j == i || names[j] != names[i] || devices[j].server == devices[i].server) continue;
            twin = true;
            same_host = same_host ||
                        (devices[i].server && devices[j].server && devices[j].server->host == devices[i].server->host);
        }
        if (!twin || !devices[i].server) continue;
        labelled[i] = (same_host ? ":" + devices[i].server->port : devices[i].server->host) + "/" + names[i];
    }
    return labelled;
}

int device_column_width(int longest, std::optional<int> chosen) {
    // The cap does not bind a chosen width: a longest name of 30 gives 20, a chosen 30 stays 30.
    return chosen ? *chosen : std::min(longest, DEVICE_COLUMN_CAP);
}

std::string streamed_device_text(const DeviceAddress& device, const std::string& name) {
    std::string text = name == device.serial ? name : name + " (" + device.serial + ")";
    if (device.server) text += " on " + device.server->spec();
    return text;
}

std::string arriving_device_name(const DeviceAddress& device, const std::string& model,
                                 const std::vector<std::string>& taken) {
    const auto free = [&](const std::string& name) {
        return !name.empty() && std::find(taken.begin(), taken.end(), name) == taken.end();
    };
    if (free(model)) return model;
    // The empty model list differs in length from the one serial, which makes short_device_names
    // answer with the serial.
    const std::string serial = short_device_names({device.serial}, {}).front();
    if (free(serial) || !device.server) return serial;
    const std::string on_host = device.server->host + "/" + serial;
    return free(on_host) ? on_host : ":" + device.server->port + "/" + serial;
}

}  // namespace droidtail
