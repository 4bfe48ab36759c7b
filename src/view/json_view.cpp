/*
 * Each event handler clears the shared json_ buffer, has the JSON helpers append a complete object
 * to it, splices in optional fields, and calls write() last. Additions must fall between those two
 * steps, because they reopen an object that is already closed.
 */
#include "view/json_view.h"

#include "view/json_output.h"

namespace droidtail {

void JsonView::record(const RecordEvent& event) {
    json_.clear();
    // A record of Android Studio's Compact view has no PID to write.
    const auto pid = event.owner && !event.owner->empty() ? event.owner : std::nullopt;
    append_json_record(json_, event.record, pid, event.owner_name(), event.message);
    if (!event.origin.device.empty()) [[unlikely]]
        add_field("device", event.origin.device);
    if (!event.origin.buffer.empty()) [[unlikely]]
        add_field("buffer", event.origin.buffer);
    if (!event.decoded.empty()) add_retraced(event.decoded);
    write();
}

void JsonView::start(const StartRecord& start) {
    json_.clear();
    append_json_banner(json_, BannerEvent::Start, start.started_pid, start.started_package, start.started_target);
    if (!start.device.empty()) add_field("device", start.device);
    write();
}

void JsonView::death(const DeathPair& death) {
    json_.clear();
    // Both values are dereferenced untested, so a death must arrive with its PID and process name
    // set.
    append_json_banner(json_, BannerEvent::Death, *death.dead_pid, *death.dead_process_name);
    if (!death.device.empty()) add_field("device", death.device);
    write();
}

void JsonView::add_field(std::string_view name, std::string_view value) {
    // The field goes last, inside the object's closing "}\n".
    json_.resize(json_.size() - 2);
    // The leading comma relies on an earlier field: {"pid":7} becomes {"pid":7,"device":"x"}. The
    // name is copied unescaped, unlike the value.
    json_ += ",\"";
    json_ += name;
    json_ += "\":";
    append_json_string(json_, value);
    json_ += "}\n";
}

void JsonView::add_retraced(std::span<const std::string> lines) {
    // The field goes last, inside the object's closing "}\n".
    json_.resize(json_.size() - 2);
    std::string text;
    for (const std::string& line : lines) {
        if (!text.empty()) text += '\n';
        text += line;
    }
    json_ += ",\"retraced\":";
    // Escaping turns the joining line feeds into \n, keeping the object on one line.
    append_json_string(json_, text);
    json_ += "}\n";
}

void JsonView::write() {
    // begin() empties the buffers and sets the writer count that write_token() loops over, so it
    // comes first.
    out_.begin(writers_, range_);
    out_.write_token(json_);
    out_.flush_writers();
}

}  // namespace droidtail
