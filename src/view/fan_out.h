#pragma once

#include <memory>
#include <vector>

#include "follow/events.h"

namespace droidtail {

/// Hands every event to each of its views in turn: the console's and the
/// file's, when they draw differently (a summary, folds). Each view gets the
/// event even when the console's reader has gone away.
class FanOut : public EventSink {
public:
    explicit FanOut(std::vector<std::unique_ptr<EventSink>> sinks) : sinks_(std::move(sinks)) {}

    void record(const RecordEvent& event) override;
    void start(const ProcessStart& start) override;
    void death(const ProcessDeath& death) override;
    void end() override;
    void quiet() override;
    void pattern_gave_up() override;
    /// Whether any view takes them: a record of no message then goes to those alone.
    bool takes_empty_messages() const override;

private:
    template <typename Call>
    void each(Call call);

    std::vector<std::unique_ptr<EventSink>> sinks_;
};

}  // namespace droidtail
