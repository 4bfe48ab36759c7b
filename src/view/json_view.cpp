#include "view/json_view.h"

#include <algorithm>
#include <exception>

namespace droidtail {

void JsonView::record(const RecordEvent& event) {
    // A record of Android Studio's Compact view has no PID to write.
    const auto pid = event.owner && !event.owner->empty() ? event.owner : std::nullopt;
    write(json_.record(event.record, pid, event.owner_name(), event.message,
                       {event.origin.device, event.origin.buffer, event.decoded}));
}

void JsonView::start(const StartRecord& start) {
    write(
        json_.banner(BannerEvent::Start, start.started_pid, start.started_package, start.started_target, start.device));
}

void JsonView::death(const DeathPair& death) {
    write(json_.banner(BannerEvent::Death, *death.dead_pid, *death.dead_process_name, std::nullopt, death.device));
}

void JsonView::write(std::string_view line) {
    // The same bytes for every writer, and no escape sequence in them (every
    // control is escaped): handed to each as they are, with no buffer of its own.
    const std::size_t first = std::min(range_.first, writers_.size());
    const std::size_t count = std::min(range_.count, writers_.size() - first);
    // The console's reader going away ends the run, but the line it could not
    // take still belongs in the file.
    std::exception_ptr closed;
    for (std::size_t i = first; i < first + count; ++i) {
        try {
            writers_[i]->write_plain_line(line);
        } catch (const StdoutClosed&) {
            if (!closed) closed = std::current_exception();
        }
    }
    if (closed) std::rethrow_exception(closed);
}

}  // namespace droidtail
