/*
 * Probes the named adb servers by running start-server through each and reading its exit status,
 * then turns their device lists into the addresses a run streams. reach_adb_servers comes first,
 * because choose_server_devices takes a list it cannot read for an empty one, and a silent server
 * would then look like one without devices. A refusal is printed where it is found, so the callers
 * get just a status.
 */
#include "device/server_startup.h"

#include <algorithm>

#include "device/bridge.h"
#include "device/device_set.h"
#include "input/child_process.h"
#include "output/status.h"
#include "utils/text.h"

namespace droidtail {

namespace {

/// What adb said, the lines that tell why, as one visible line.
std::string what_adb_said(const CapturedRun& run) {
    std::string said;
    // Standard output counts only when standard error is empty. The kept lines are joined in their
    // order: "* daemon not running", "error: a", "error: b" give "error: a; error: b".
    const std::string text = decode_captured_text(run.err.empty() ? run.out : run.err);
    for_each_line(text, [&](std::string_view line) {
        line = strip_unicode_space(line);
        // adb's own warning log lines ("adb W 01-04 …") repeat what the error says.
        if (!line.empty() && !line.starts_with("adb W ") && !line.starts_with("* ")) {
            if (!said.empty()) said += "; ";
            said += line;
        }
        return true;
    });
    return visible_outside_text(said);
}

/// The device `wanted` names among the lists: once for every server that has it.
std::vector<std::pair<const ServerDevices*, const AdbDevice*>> holders(const std::vector<ServerDevices>& lists,
                                                                       const DeviceAddress& wanted) {
    // The pointers lead into `lists`, which must stay unchanged while the result is used. A list
    // gives at most one entry, its first device with the serial.
    std::vector<std::pair<const ServerDevices*, const AdbDevice*>> found;
    for (const auto& list : lists) {
        if (wanted.server && list.server != wanted.server) continue;
        const auto device = std::find_if(list.devices.begin(), list.devices.end(),
                                         [&](const AdbDevice& device) { return device.device_id == wanted.serial; });
        if (device != list.devices.end()) found.emplace_back(&list, &*device);
    }
    return found;
}

/// Checks one -s choice against the lists; the device to stream, or nothing when it is said why not.
std::optional<DeviceAddress> resolve(const std::vector<ServerDevices>& lists, const DeviceAddress& wanted,
                                     bool no_color) {
    const auto found = holders(lists, wanted);
    const std::string serial = visible_outside_text(wanted.serial);
    if (found.empty()) {
        print_status("ERROR: device " + serial + " is not attached" +
                         (wanted.server ? " to adb server " + visible_outside_text(wanted.server->spec()) : ""),
                     StatusStyle::Error, no_color);
        print_status("Check its serial in the list above and try again!", StatusStyle::Error, no_color);
        return std::nullopt;
    }
    if (found.size() > 1) {
        std::string servers;
        for (std::size_t i = 0; i < found.size(); ++i) {
            // With three servers a, b and c the separators are nothing, a comma and "and", which
            // gives "a, b and c".
            servers += i == 0 ? "" : i + 1 == found.size() ? " and " : ", ";
            servers += visible_outside_text(found[i].first->server->spec());
        }
        print_status("ERROR: device " + serial + " is attached to adb servers " + servers, StatusStyle::Error,
                     no_color);
        print_status("Choose one with -s HOST:PORT/" + serial + " and try again!", StatusStyle::Error, no_color);
        return std::nullopt;
    }
    // Exactly one holder is left here. The status is dropped because choose_listed_devices gives
    // the usage status for every refused choice.
    if (refuse_unusable_device(*found.front().second, no_color)) return std::nullopt;
    // The server comes from the list, not from the choice, so a bare serial and HOST:PORT/SERIAL
    // for the same device give equal addresses and the duplicate check finds them.
    return DeviceAddress{found.front().first->server, wanted.serial};
}

}  // namespace

bool server_answers(const AdbServer& server, std::string* said) {
    Command command = server.command();
    command.push_back("start-server");
    try {
        const CapturedRun run = run_captured(command);
        if (run.exit_status == 0) return true;
        if (said) *said = what_adb_said(run);
    } catch (const LaunchError& error) {
        // An adb that cannot be launched counts as a server that does not answer; other exceptions
        // go on to the caller.
        if (said) *said = visible_outside_text(error.what());
    }
    return false;
}

void wait_for_server(const AdbServer& server, const Pause& pause) {
    // Quick at first, for a server restarted at once; a few seconds apart for one that is down.
    std::chrono::milliseconds between{250};
    // Tries before the first pause, so a server that answers costs no wait. The pauses are 250,
    // 500, 1000 and 2000 ms, then 4000 ms each; without an answer, only an exception from a try or
    // from `pause` ends the loop.
    while (!server_answers(server)) {
        pause(between);
        between = std::min(between * 2, std::chrono::milliseconds(4000));
    }
}

std::optional<ExitStatus> reach_adb_servers(const DeviceSettings& settings, const Pause& pause) {
    // Set rather than returned at once, so the servers after a silent one are tried too and the
    // closing advice comes once.
    std::optional<ExitStatus> refused;
    for (const AdbServer& server : settings.adb_servers) {
        std::string said;
        if (server_answers(server, &said)) continue;
        const std::string name = visible_outside_text(server.spec());
        if (settings.reconnect) {
            print_status("Waiting for adb server " + name + "\xE2\x80\xA6", StatusStyle::Info, settings.no_color);
            wait_for_server(server, pause);
            print_status("adb server " + name + " answers", StatusStyle::Info, settings.no_color);
            continue;
        }
        print_status("ERROR: cannot reach adb server " + name + (said.empty() ? "" : ": " + said), StatusStyle::Error,
                     settings.no_color);
        refused = ExitStatus::Usage;
    }
    if (refused) {
        print_status("Check that the server runs (adb -P PORT start-server on its host) and try again!",
                     StatusStyle::Error, settings.no_color);
    }
    return refused;
}

std::optional<ExitStatus> choose_server_devices(const DeviceSettings& settings, std::vector<DeviceAddress>& chosen) {
    std::vector<ServerDevices> lists;
    // The number runs on across servers: two devices on the first and one on the second are #0, #1
    // and #2.
    std::size_t index = 0;
    for (const AdbServer& server : settings.adb_servers) {
        ServerDevices list{server, get_adb_devices(server.command()).value_or(std::vector<AdbDevice>{})};
        for (const auto& device : list.devices) {
            print_status("Found Device #" + std::to_string(index++) + ": " + visible_outside_text(to_string(device)) +
                             " on " + visible_outside_text(server.spec()),
                         StatusStyle::Info, settings.no_color);
        }
        lists.push_back(std::move(list));
    }
    return choose_listed_devices(lists, settings, chosen);
}

std::optional<ExitStatus> choose_listed_devices(const std::vector<ServerDevices>& lists, const DeviceSettings& settings,
                                                std::vector<DeviceAddress>& chosen) {
    chosen.clear();
    if (settings.all_devices || settings.serials.empty()) {
        std::vector<DeviceAddress> ready;
        std::vector<const AdbDevice*> listed;
        for (const auto& list : lists) {
            for (const auto& device : list.devices) {
                listed.push_back(&device);
                if (device.device_state == AdbState::Device) ready.push_back({list.server, device.device_id});
            }
        }
        // The state does not matter here: one ready and one offline device still call for a
        // choice.
        if (!settings.all_devices && listed.size() > 1) {
            print_status("ERROR: more than one device attached: choose them with -s SERIAL or --all-devices",
                         StatusStyle::Error, settings.no_color);
            return ExitStatus::Usage;
        }
        if (!settings.all_devices && listed.size() == 1) {
            if (const auto status = refuse_unusable_device(*listed.front(), settings.no_color)) return status;
        }
        // Covers an empty list too. With --all-devices, devices in other states are passed over as
        // long as one is ready.
        if (ready.empty()) {
            print_status("ERROR: no attached device is ready (state device)", StatusStyle::Error, settings.no_color);
            print_status("Allow USB debugging on a device or reconnect it and try again!", StatusStyle::Error,
                         settings.no_color);
            return ExitStatus::Usage;
        }
        chosen = std::move(ready);
        return std::nullopt;
    }
    // Every serial is checked, so one run names every one that is wrong.
    bool refused = false;
    for (const auto& text : settings.serials) {
        if (auto device = resolve(lists, parse_serial_choice(text), settings.no_color)) {
            // Naming a device twice streams it once, in the place of its first mention: -s X -s
            // HOST:PORT/X gives one address when X is only on that server.
            if (std::find(chosen.begin(), chosen.end(), *device) == chosen.end()) chosen.push_back(std::move(*device));
        } else {
            refused = true;
        }
    }
    if (refused) {
        // One wrong serial gives up the good ones as well, so the caller never starts on part of
        // the choice.
        chosen.clear();
        return ExitStatus::Usage;
    }
    return std::nullopt;
}

}  // namespace droidtail
