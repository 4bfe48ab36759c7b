#include "view/fan_out.h"

#include "output/writer.h"

namespace droidtail {

template <typename Call>
void FanOut::each(Call call) {
    call_each_to_the_end(sinks_.size(), [&](std::size_t i) { call(*sinks_[i]); });
}

void FanOut::record(const RecordEvent& event) {
    each([&](EventSink& sink) { sink.record(event); });
}

void FanOut::start(const StartRecord& start) {
    each([&](EventSink& sink) { sink.start(start); });
}

void FanOut::death(const DeathPair& death) {
    each([&](EventSink& sink) { sink.death(death); });
}

void FanOut::end() {
    each([](EventSink& sink) { sink.end(); });
}

void FanOut::quiet() {
    each([](EventSink& sink) { sink.quiet(); });
}

}  // namespace droidtail
