#include "device/device_streams.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "output/interrupt.h"

namespace droidtail {

/// The queue between the readers and the caller, kept alive by the readers too.
struct DeviceStreams::Shared {
    std::mutex mutex;
    std::condition_variable ready;     ///< an item was queued
    std::condition_variable room;      ///< an item was taken
    std::condition_variable finished;  ///< a reader has returned
    std::deque<Item> items;
    std::vector<std::exception_ptr> failures;  ///< by device: what its reading threw
    std::vector<bool> done;                    ///< by device: its reader has returned
    std::vector<std::size_t> pending;          ///< by device: lines queued or being handled
    bool closed = false;                       ///< the caller is gone: items are dropped

    void push(Item item) {
        std::unique_lock lock(mutex);
        room.wait(lock, [&] { return closed || items.size() < MAX_QUEUED || item.kind != Item::Kind::Line; });
        if (closed) return;
        if (item.kind == Item::Kind::Line) ++pending[item.device];
        items.push_back(std::move(item));
        ready.notify_one();
    }
};

DeviceStreams::DeviceStreams(std::vector<Stream> streams) : shared_(std::make_shared<Shared>()) {
    shared_->failures.resize(streams.size());
    shared_->done.resize(streams.size());
    shared_->pending.resize(streams.size());
    for (std::size_t device = 0; device < streams.size(); ++device) {
        Stream& stream = streams[device];
        if (stream.reconnect) {
            // The session is the caller's: a reconnect is an item for it.
            stream.reconnect->on_reconnect = [shared = shared_, device](bool rebooted) {
                shared->push(Item{rebooted ? Item::Kind::Rebooted : Item::Kind::Reconnected, device, {}, {}});
            };
            // Its "Waiting for the device" comes after its records, as with one device.
            stream.reconnect->on_stream_end = [shared = shared_, device] {
                std::unique_lock lock(shared->mutex);
                shared->room.wait(lock, [&] { return shared->closed || shared->pending[device] == 0; });
            };
        }
        sources_.push_back(start_logcat(stream.logcat_command, std::move(stream.reconnect)));
    }
    for (std::size_t device = 0; device < sources_.size(); ++device) {
        readers_.emplace_back([shared = shared_, source = sources_[device].get(), device] {
            try {
                std::string_view line;
                while (source->read_line(line)) {
                    shared->push(Item{Item::Kind::Line, device, std::string(line), source->facts()});
                }
            } catch (...) {
                std::lock_guard lock(shared->mutex);
                shared->failures[device] = std::current_exception();
            }
            shared->push(Item{Item::Kind::Ended, device, {}, {}});
            std::lock_guard lock(shared->mutex);
            shared->done[device] = true;
            shared->finished.notify_all();
        });
    }
    open_ = sources_.size();
}

DeviceStreams::~DeviceStreams() {
    std::vector<bool> done;
    {
        std::unique_lock lock(shared_->mutex);
        shared_->closed = true;
        shared_->room.notify_all();
        // A reader in a read ends soon after Ctrl-C (the read watches for it) or
        // after its child ends: it is given a moment to, so that it is joined.
        shared_->finished.wait_for(lock, std::chrono::seconds(2), [&] {
            return std::all_of(shared_->done.begin(), shared_->done.end(), [](bool d) { return d; });
        });
        done = shared_->done;
    }
    for (std::size_t device = 0; device < readers_.size(); ++device) {
        if (done[device]) {
            readers_[device].join();
            continue;
        }
        // Still reading (the run stopped for another reason): its source stays
        // alive with it until its child ends, or the process does.
        readers_[device].detach();
        (void)sources_[device].release();
    }
}

bool DeviceStreams::next(Item& item) {
    std::unique_lock lock(shared_->mutex);
    // The line handed out last has been handled by now.
    if (handled_) {
        --shared_->pending[*handled_];
        handled_.reset();
        shared_->room.notify_all();
    }
    if (open_ == 0) return false;
    // Ctrl-C ends every reader's wait too: each then queues its end.
    shared_->ready.wait(lock, [&] { return !shared_->items.empty(); });
    item = std::move(shared_->items.front());
    shared_->items.pop_front();
    shared_->room.notify_all();
    if (item.kind == Item::Kind::Ended) --open_;
    if (item.kind == Item::Kind::Line) handled_ = item.device;
    return true;
}

SourceEnd DeviceStreams::finish(std::size_t device) {
    std::exception_ptr failure;
    {
        std::lock_guard lock(shared_->mutex);
        failure = shared_->failures[device];
    }
    if (failure) std::rethrow_exception(failure);
    return sources_[device]->finish();
}

}  // namespace droidtail
