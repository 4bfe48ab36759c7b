#pragma once

#include <string_view>

#include "follow/events.h"
#include "output/writer.h"
#include "view/json_output.h"
#include "view/line_output.h"
#include "view/source_links.h"

namespace droidtail {

/// Draws the session's events as JSON Lines: one object a record or banner,
/// the same to every writer.
class JsonView : public EventSink {
public:
    /// `links`: the source of the app's frames is written with them (null: never).
    explicit JsonView(Writers& writers, WriterRange range = {}, const SourceLinks* links = nullptr)
        : writers_(writers), range_(range), links_(links) {}

    void record(const RecordEvent& event) override;
    void start(const ProcessStart& start) override;
    void death(const ProcessDeath& death) override;
    bool takes_empty_messages() const override { return true; }

private:
    /// Hands an object to every writer of the range, in one write each.
    void write(std::string_view line);

    Writers& writers_;
    WriterRange range_;
    const SourceLinks* links_;
    JsonLineBuffer json_;
};

}  // namespace droidtail
