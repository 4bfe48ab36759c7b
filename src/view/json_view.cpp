#include "view/json_view.h"

namespace droidtail {

void JsonView::record(const RecordEvent& event) {
    // The PID and message as logged; the PID shown under, where it is another, beside them.
    // A record of Android Studio's Compact view has no PID to write.
    const std::string_view logged = event.record.pid;
    const auto pid = logged.empty() ? std::nullopt : std::optional<std::string_view>(logged);
    // The owner is nearly always the record's own PID, the very view: no comparison of text then.
    const bool other_owner = event.owner && event.owner->data() != logged.data() && *event.owner != logged;
    const std::string_view owner = other_owner ? *event.owner : std::string_view();
    JsonRecordTail tail{owner, event.origin.device, event.origin.server, event.origin.buffer, event.decoded, {}, 0};
    const FrameLink* link = nullptr;
    if (links_) [[unlikely]] {
        // The innermost decoded line that is found, else the message as logged.
        for (const std::string& line : event.decoded) {
            if ((link = links_->link(line))) break;
        }
        if (!link) link = links_->link(event.message);
        if (link) {
            tail.source_path = link->path;
            tail.source_line = link->line;
        }
    }
    write(json_.record(event.record, pid, event.owner_name(), event.record.message, tail));
}

void JsonView::start(const ProcessStart& start) {
    write(json_.banner(BannerEvent::Start, start.started_pid, start.started_package, start.started_target, start.device,
                       start.server, start.said_by));
}

void JsonView::death(const ProcessDeath& death) {
    write(json_.banner(BannerEvent::Death, *death.dead_pid, *death.dead_process_name, std::nullopt, death.device,
                       death.server, death.said_by));
}

void JsonView::write(std::string_view line) {
    // The same bytes for every writer, and no escape sequence in them (every
    // control is escaped): handed to each as they are, with no buffer of its own.
    const auto writers = range_.of(writers_);
    call_each_to_the_end(writers.size(), [&](std::size_t i) { writers[i]->write_plain_line(line); });
}

}  // namespace droidtail
