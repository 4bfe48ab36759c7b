#pragma once

#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "device/live_mode.h"
#include "model/log_source.h"
#include "model/source_item.h"
#include "utils/line_scan.h"

namespace droidtail {

/// The logcat streams of several devices read at once, their lines handed out
/// in the order they arrive, each with its device. Each stream is a logcat
/// source of its own (with its own reconnects), read by a thread of its own:
/// a device that waits to come back holds up no other. Nothing but the
/// reading runs on those threads; what a reconnect asks of the session (its
/// process table read again) is handed out as an item, for the caller's thread.
class DeviceStreams {
public:
    /// One device's stream: its logcat command, and how it reconnects (-R).
    struct Stream {
        Command logcat_command;
        std::optional<Reconnect> reconnect;
    };
    /// An Ended item's stream: finish() tells how it ended.
    using Item = SourceItem;

    /// Starts every stream; throws LaunchError (no stream is read then).
    explicit DeviceStreams(std::vector<Stream> streams);
    /// Leaves the threads still reading to end with their children: the process ends soon after.
    ~DeviceStreams();
    DeviceStreams(const DeviceStreams&) = delete;
    DeviceStreams& operator=(const DeviceStreams&) = delete;

    /// Starts one more device's stream (its index is returned); throws LaunchError.
    std::size_t add(Stream stream);
    /// Hands out an Arrived item; safe from any thread.
    void post_arrival(std::size_t server, std::string_view serial);

    /// The next item of any device, waiting for one; false once every stream has
    /// ended. A Quiet item when `quiet_at` passes with nothing queued. Throws
    /// Interrupted at Ctrl-C.
    bool next(Item& item, std::optional<SteadyTime> quiet_at = std::nullopt);
    /// After a device's Ended item: how its stream ended (rethrows what its reading threw).
    SourceEnd finish(std::size_t device);

    /// Items a reader may get ahead of the caller by: a bound on memory, as a pipe's.
    static constexpr std::size_t MAX_QUEUED = 4096;
    /// Items a reader gathers at most before it hands them on.
    static constexpr std::size_t MAX_BATCH = 256;

private:
    void start_source(Stream stream);
    void start_reader(std::size_t device);

    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::vector<std::unique_ptr<LogSource>> sources_;
    std::vector<std::thread> readers_;
    /// Items of one reader handed over at once: a lock and a wake-up for many
    /// lines, and their text in one string rather than an allocation each.
    struct Batch {
        struct Entry {
            Item::Kind kind;
            std::size_t device;
            std::size_t begin, length;  ///< the line's place in `text`
            LineFacts facts;
        };
        std::string text;
        std::vector<Entry> entries;

        void add(Item::Kind kind, std::size_t device, std::string_view line = {}, const LineFacts& facts = {});
        Item item(std::size_t at) const;
        std::size_t lines() const;  ///< how many entries are lines
    };
    /// Takes every queued batch (waiting for one when `wait`, until `quiet_at`
    /// at most), and gives back the lines handled since the last time.
    void take_batches(bool wait, std::optional<SteadyTime> quiet_at = std::nullopt);

    std::deque<Batch> taken_;                 ///< batches taken from the queue, the first being handed out
    std::size_t taken_at_ = 0;                ///< the next item of the first batch
    std::size_t open_ = 0;                    ///< streams that have not ended yet
    std::optional<std::size_t> handled_;      ///< the device of the line handed out last
    std::vector<std::size_t> handled_lines_;  ///< by device: lines handled, not yet given back
};

}  // namespace droidtail
