#include "device/device_streams.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "output/interrupt.h"

namespace droidtail {

void DeviceStreams::Batch::add(Item::Kind kind, std::size_t device, std::string_view line, const LineFacts& facts) {
    entries.push_back(Entry{kind, device, text.size(), line.size(), facts});
    text.append(line);
}

DeviceStreams::Item DeviceStreams::Batch::item(std::size_t at) const {
    const Entry& entry = entries[at];
    return Item{entry.kind, entry.device, std::string_view(text).substr(entry.begin, entry.length), entry.facts};
}

std::size_t DeviceStreams::Batch::lines() const {
    return static_cast<std::size_t>(
        std::count_if(entries.begin(), entries.end(), [](const Entry& e) { return e.kind == Item::Kind::Line; }));
}

/// The queue between the readers and the caller, kept alive by the readers too.
struct DeviceStreams::Shared {
    std::mutex mutex;
    std::condition_variable ready;     ///< an item was queued
    std::condition_variable room;      ///< an item was taken
    std::condition_variable finished;  ///< a reader has returned
    std::deque<Batch> batches;
    std::size_t queued_lines = 0;
    std::vector<std::exception_ptr> failures;  ///< by device: what its reading threw
    std::vector<bool> done;                    ///< by device: its reader has returned
    std::vector<std::size_t> pending;          ///< by device: lines queued or being handled
    bool closed = false;                       ///< the caller is gone: items are dropped

    void push(Item::Kind kind, std::size_t device) {
        Batch one;
        one.add(kind, device);
        push(one);
    }

    /// Queues `batch` and leaves it empty; a batch of lines waits for room.
    void push(Batch& batch) {
        if (batch.entries.empty()) return;
        std::unique_lock lock(mutex);
        const std::size_t lines = batch.lines();
        room.wait(lock, [&] { return closed || queued_lines < MAX_QUEUED || lines < batch.entries.size(); });
        if (!closed) {
            for (const Batch::Entry& entry : batch.entries) {
                if (entry.kind == Item::Kind::Line) ++pending[entry.device];
            }
            queued_lines += lines;
            const bool was_empty = batches.empty();
            batches.push_back(std::move(batch));
            if (was_empty) ready.notify_one();
        }
        batch = Batch{};
    }
};

DeviceStreams::DeviceStreams(std::vector<Stream> streams) : shared_(std::make_shared<Shared>()) {
    // Every child is started before any thread reads, so a launch failure leaves no reader behind.
    for (Stream& stream : streams) start_source(std::move(stream));
    for (std::size_t device = 0; device < sources_.size(); ++device) start_reader(device);
}

std::size_t DeviceStreams::add(Stream stream) {
    start_source(std::move(stream));
    start_reader(sources_.size() - 1);
    return sources_.size() - 1;
}

void DeviceStreams::post_arrival(std::size_t server, std::string_view serial) {
    Batch one;
    one.add(Item::Kind::Arrived, server, serial);
    shared_->push(one);
}

void DeviceStreams::start_source(Stream stream) {
    const std::size_t device = sources_.size();
    {
        std::lock_guard lock(shared_->mutex);
        shared_->failures.emplace_back();
        shared_->done.push_back(false);
        shared_->pending.push_back(0);
    }
    handled_lines_.push_back(0);
    if (stream.reconnect) {
        // The session is the caller's: a reconnect is an item for it.
        stream.reconnect->on_reconnect = [shared = shared_, device](bool rebooted) {
            shared->push(rebooted ? Item::Kind::Rebooted : Item::Kind::Reconnected, device);
        };
        // Its "Waiting for the device" comes after its records, as with one device.
        stream.reconnect->on_stream_end = [shared = shared_, device] {
            std::unique_lock lock(shared->mutex);
            shared->room.wait(lock, [&] { return shared->closed || shared->pending[device] == 0; });
        };
    }
    sources_.push_back(start_logcat(stream.logcat_command, std::move(stream.reconnect)));
}

void DeviceStreams::start_reader(std::size_t device) {
    readers_.emplace_back([shared = shared_, source = sources_[device].get(), device] {
        Batch batch;
        try {
            // Lines are gathered while the source holds more, so a burst costs one hand-over.
            std::string_view line;
            while (source->read_line(line)) {
                batch.add(Item::Kind::Line, device, line, source->facts());
                if (batch.entries.size() >= MAX_BATCH || !source->has_line_buffered()) shared->push(batch);
            }
            shared->push(batch);
        } catch (...) {
            shared->push(batch);
            std::lock_guard lock(shared->mutex);
            shared->failures[device] = std::current_exception();
        }
        shared->push(Item::Kind::Ended, device);
        std::lock_guard lock(shared->mutex);
        shared->done[device] = true;
        shared->finished.notify_all();
    });
    ++open_;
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

bool DeviceStreams::next(Item& item, std::optional<SteadyTime> quiet_at) {
    // The line handed out last has been handled by now.
    if (handled_) {
        ++handled_lines_[*handled_];
        handled_.reset();
    }
    if (!taken_.empty() && taken_at_ == taken_.front().entries.size()) {
        taken_.pop_front();
        taken_at_ = 0;
    }
    if (taken_.empty()) {
        if (open_ == 0) {
            take_batches(false);
            return false;
        }
        take_batches(true, quiet_at);
        if (taken_.empty()) {
            item = Item{Item::Kind::Quiet, 0, {}, {}};
            return true;
        }
    }
    item = taken_.front().item(taken_at_++);
    if (item.kind == Item::Kind::Ended) --open_;
    if (item.kind == Item::Kind::Line) handled_ = item.device;
    return true;
}

void DeviceStreams::take_batches(bool wait, std::optional<SteadyTime> quiet_at) {
    std::unique_lock lock(shared_->mutex);
    // What was handed out since the last time is handled.
    for (std::size_t device = 0; device < handled_lines_.size(); ++device) {
        shared_->pending[device] -= handled_lines_[device];
        handled_lines_[device] = 0;
    }
    shared_->room.notify_all();
    // Ctrl-C ends every reader's wait too: each then queues its end.
    const auto queued = [&] { return !shared_->batches.empty(); };
    if (wait && quiet_at) {
        shared_->ready.wait_until(lock, *quiet_at, queued);
    } else if (wait) {
        shared_->ready.wait(lock, queued);
    }
    taken_.swap(shared_->batches);
    shared_->queued_lines = 0;
    shared_->room.notify_all();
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
