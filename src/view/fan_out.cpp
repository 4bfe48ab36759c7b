/*
 * Passes each call on to the sinks in their order through one helper, which holds back a
 * StdoutClosed until the last sink has had its turn.
 */
#include "view/fan_out.h"

#include <exception>

#include "output/writer.h"

namespace droidtail {

template <typename Call>
void FanOut::each(Call call) {
    std::exception_ptr closed;
    for (auto& sink : sinks_) {
        try {
            call(*sink);
        } catch (const StdoutClosed&) {
            // The first one is kept for the rethrow; an exception of another type leaves the loop
            // at once.
            if (!closed) closed = std::current_exception();
        }
    }
    if (closed) std::rethrow_exception(closed);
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

}  // namespace droidtail
