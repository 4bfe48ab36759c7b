/*
 * Follows the named adb servers while their devices stream. A device's reader asks through an
 * index into ServerWatch, where one mutex per server lets the first reader find an outage and
 * report it while the rest queue behind. DeviceArrivals reads track-devices output on one thread
 * per server and passes each new ready serial to a callback. Its threads use the watch by
 * reference, so the watch must outlive it.
 */
#include "device/server_watch.h"

#include <algorithm>
#include <charconv>

#include "device/bridge.h"
#include "device/server_startup.h"
#include "input/child_process.h"
#include "output/interrupt.h"
#include "output/status.h"
#include "utils/text.h"

namespace droidtail {

ServerWatch::ServerWatch(std::vector<AdbServer> servers, bool no_color, Pause pause) {
    for (auto& server : servers) {
        auto entry = std::make_shared<Entry>();
        entry->server = std::move(server);
        entry->no_color = no_color;
        entry->pause = pause;
        entries_.push_back(std::move(entry));
    }
}

std::optional<std::size_t> ServerWatch::index_of(const std::optional<AdbServer>& server) const {
    if (!server) return std::nullopt;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i]->server == *server) return i;
    }
    return std::nullopt;
}

// The caller must hold `mutex`. The count goes up only after the server is back, so a wait ended
// by an exception counts for nothing.
int ServerWatch::Entry::wait_out() {
    if (server_answers(server)) return outages;
    const std::string name = visible_outside_text(server.spec());
    print_status("adb server " + name + " went away: waiting for it\xE2\x80\xA6", StatusStyle::Info, no_color);
    wait_for_server(server, pause);
    print_status("adb server " + name + " is back", StatusStyle::Info, no_color);
    return ++outages;
}

std::function<bool()> ServerWatch::reconnect_hook(std::size_t index) {
    std::shared_ptr<Entry> entry = entries_[index];
    int seen = 0;
    {
        std::lock_guard lock(entry->mutex);
        seen = entry->outages;
    }
    return [entry, seen]() mutable {
        std::lock_guard lock(entry->mutex);
        const int outages = entry->wait_out();
        // Two devices start with `seen` 0 and the server goes away: the first waits it out, gets 1
        // and returns true. The second, held at the mutex, then finds the server answering, but 1
        // > 0 is true for it as well, with no second message. Asked again, both compare 1 > 1 and
        // return false.
        const bool gone = outages > seen;
        seen = outages;
        return gone;
    };
}

bool ServerWatch::note_stream_end(std::size_t index) {
    Entry& entry = *entries_[index];
    std::lock_guard lock(entry.mutex);
    // Once said, the outage stands for the rest of the run: later ends get true without a new try,
    // even if the server answers again.
    if (entry.said_gone) return true;
    if (server_answers(entry.server)) return false;
    entry.said_gone = true;
    print_status("adb server " + visible_outside_text(entry.server.spec()) + " went away: its devices' logs end here",
                 StatusStyle::Info, entry.no_color);
    return true;
}

std::size_t parse_track_devices_block(std::string_view text, std::vector<std::string>& ready) {
    if (text.size() < 4) return 0;
    std::size_t length = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + 4, length, 16);
    // All four characters must be hex digits. "0010" is 16, so the block takes 20 bytes and
    // shorter text gives 0; "0000" is an empty list and takes 4, so it is never mistaken for an
    // unfinished block.
    if (error != std::errc() || end != text.data() + 4)
        throw std::runtime_error("adb track-devices: not a device list");
    if (text.size() < 4 + length) return 0;
    // The list without its header line: parse_adb_devices skips a first line.
    const std::string list = "List of devices attached\n" + decode_captured_text(text.substr(4, length));
    for (const auto& device : parse_adb_devices(list, "").value_or(std::vector<AdbDevice>{})) {
        if (device.device_state == AdbState::Device) ready.push_back(device.device_id);
    }
    return 4 + length;
}

/// One server's tracking thread and what it has told of.
struct DeviceArrivals::Tracker {
    std::size_t server = 0;
    std::vector<std::string> known;
    std::atomic<bool> stopping{false};
    std::thread thread;
};

DeviceArrivals::DeviceArrivals(ServerWatch& watch, std::vector<std::vector<std::string>> known, bool reconnect,
                               Arrived arrived)
    : watch_(watch), reconnect_(reconnect), arrived_(std::move(arrived)) {
    for (std::size_t server = 0; server < watch_.size(); ++server) {
        auto tracker = std::make_unique<Tracker>();
        tracker->server = server;
        if (server < known.size()) tracker->known = std::move(known[server]);
        trackers_.push_back(std::move(tracker));
    }
    for (auto& tracker : trackers_) {
        tracker->thread = std::thread([this, &one = *tracker] { track(one); });
    }
}

DeviceArrivals::~DeviceArrivals() {
    // All flags are raised before the first join, so the threads wind down at the same time and
    // not one after another.
    for (auto& tracker : trackers_) tracker->stopping = true;
    for (auto& tracker : trackers_) tracker->thread.join();
}

void DeviceArrivals::track(Tracker& tracker) {
    // The pauses of the wait for a server that went away, ended as soon as the run ends.
    struct Stopped {};
    const Pause pause = [&tracker](std::chrono::milliseconds left) {
        // Slept in slices: 250 ms is 100, 100 and 50, with `stopping` looked at before each.
        while (!tracker.stopping) {
            if (left.count() <= 0) return;
            const auto step = std::min(left, LOOK);
            pause_unless_interrupted(step);
            left -= step;
        }
        throw Stopped{};
    };
    try {
        // The server went away: its devices say so; this waits quietly for it to answer again.
        while (follow_once(tracker) && reconnect_) wait_for_server(watch_.server(tracker.server), pause);
    } catch (...) {
        // Ctrl-C, the run ending, adb missing, or output that is no device list: no more arrivals from here.
    }
}

bool DeviceArrivals::follow_once(Tracker& tracker) {
    if (tracker.stopping) return false;
    Command command = watch_.server(tracker.server).command();
    command.push_back("track-devices");
    ChildProcess child(command, ChildProcess::Input::DevNull);
    try {
        std::string pending;
        char buffer[4096];
        for (;;) {
            if (tracker.stopping) {
                child.kill();
                return false;
            }
            const auto got = child.read_output_within(buffer, sizeof buffer, static_cast<int>(LOOK.count()));
            if (!got) continue;
            if (*got == 0) break;
            pending.append(buffer, *got);
            // A read can end inside a block or bring several: whole ones are taken off the front
            // and the rest waits in `pending`.
            std::vector<std::string> ready;
            while (const std::size_t used = parse_track_devices_block(pending, ready)) pending.erase(0, used);
            for (const auto& serial : ready) {
                // Serials are never taken off the list, so a device unplugged and plugged in
                // again, or listed anew after a server restart, is not told of twice.
                if (std::find(tracker.known.begin(), tracker.known.end(), serial) != tracker.known.end()) continue;
                tracker.known.push_back(serial);
                arrived_(tracker.server, serial);
            }
        }
        child.wait();
    } catch (...) {
        child.kill();  // no child is left behind, whatever ends the run
        throw;
    }
    // The child ended by itself, which track() takes for a server that went away.
    return true;
}

}  // namespace droidtail
