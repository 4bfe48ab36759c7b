/*
 * Passes events on to a list of views through one helper, each, which calls the given function
 * with a view for each index. Only record filters: a view that refuses empty messages is skipped
 * for them.
 */
#include "view/fan_out.h"

#include <algorithm>

#include "output/writer.h"

namespace droidtail {

template <typename Call>
void FanOut::each(Call call) {
    call_each_to_the_end(sinks_.size(), [&](std::size_t i) { call(*sinks_[i]); });
}

void FanOut::record(const RecordEvent& event) {
    // Tests the message of the record itself, not the event's own message field.
    const bool empty = event.record.message.empty();
    each([&](EventSink& sink) {
        if (!empty || sink.takes_empty_messages()) sink.record(event);
    });
}

void FanOut::start(const ProcessStart& start) {
    each([&](EventSink& sink) { sink.start(start); });
}

void FanOut::death(const ProcessDeath& death) {
    each([&](EventSink& sink) { sink.death(death); });
}

void FanOut::end() {
    each([](EventSink& sink) { sink.end(); });
}

void FanOut::quiet() {
    each([](EventSink& sink) { sink.quiet(); });
}

void FanOut::pattern_gave_up() {
    each([](EventSink& sink) { sink.pattern_gave_up(); });
}

bool FanOut::takes_empty_messages() const {
    // One willing view is enough; with no views the answer is false.
    return std::any_of(sinks_.begin(), sinks_.end(), [](const auto& sink) { return sink->takes_empty_messages(); });
}

}  // namespace droidtail
