#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "device/adb_servers.h"
#include "device/backoff.h"

namespace droidtail {

/// The named adb servers of a run, each followed on its own: the first of a
/// server's devices to find it gone says so, once for the server, and with -R
/// waits for it while its other devices wait behind; the other servers' devices
/// stream on meanwhile. Safe to use from every reader thread.
class ServerWatch {
public:
    ServerWatch(std::vector<AdbServer> servers, bool no_color, Pause pause = pause_unless_interrupted);

    /// The index of `server` among the watched ones (absent for adb's own).
    std::optional<std::size_t> index_of(const std::optional<AdbServer>& server) const;
    const AdbServer& server(std::size_t index) const { return entries_[index]->server; }
    std::size_t size() const { return entries_.size(); }

    /// A device's hook for -R (Reconnect::wait_for_server): while its server is
    /// gone, says so once and waits until it answers; true when the server went
    /// away since the device last asked. Throws Interrupted at Ctrl-C.
    std::function<bool()> reconnect_hook(std::size_t index);

    /// Without -R, at the end of a device's stream: whether its server has gone
    /// away, said once for the server.
    bool note_stream_end(std::size_t index);

private:
    /// One server's state, shared with the hooks: a reader still waiting when the run ends may outlive the watch.
    struct Entry {
        AdbServer server;
        bool no_color = false;
        Pause pause;
        std::mutex mutex;  ///< held by the one waiting for the server, so the others wait behind it
        int outages = 0;   ///< times the server was found gone and came back
        bool said_gone = false;

        /// Waits for the server when it does not answer; the outages so far.
        int wait_out();
    };

    std::vector<std::shared_ptr<Entry>> entries_;
};

/// The serials in state "device" of one block of "adb track-devices" output:
/// four hex digits of length, then the device list, a serial and a state a line.
/// Gives the bytes the block took, or 0 when `text` does not hold a whole block yet.
std::size_t parse_track_devices_block(std::string_view text, std::vector<std::string>& ready);

/// With --all-devices: one "adb -H HOST -P PORT track-devices" per named server,
/// each on a thread of its own, telling of every device that becomes ready
/// there (`arrived`, called on that thread; once per serial and server).
/// With -R a server that goes away is waited for and tracked again.
class DeviceArrivals {
public:
    using Arrived = std::function<void(std::size_t server, const std::string& serial)>;
    DeviceArrivals(ServerWatch& watch, std::vector<std::vector<std::string>> known, bool reconnect, Arrived arrived);
    /// Ends every tracking child and waits for its thread.
    ~DeviceArrivals();
    DeviceArrivals(const DeviceArrivals&) = delete;
    DeviceArrivals& operator=(const DeviceArrivals&) = delete;

private:
    struct Tracker;
    /// How often a tracking thread looks whether the run is ending.
    static constexpr std::chrono::milliseconds LOOK{100};
    void track(Tracker& tracker);
    /// Runs one tracking child to its end; false when the run ends it.
    bool follow_once(Tracker& tracker);

    ServerWatch& watch_;
    bool reconnect_;
    Arrived arrived_;
    std::vector<std::unique_ptr<Tracker>> trackers_;
};

}  // namespace droidtail
