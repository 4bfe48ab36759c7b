#pragma once

#include <span>
#include <string>
#include <string_view>

#include "follow/events.h"
#include "output/writer.h"
#include "view/line_output.h"

namespace droidtail {

/// Draws the session's events as JSON Lines: one object a record or banner,
/// the same to every writer.
class JsonView : public EventSink {
public:
    explicit JsonView(Writers& writers, WriterRange range = {}) : writers_(writers), range_(range) {}

    void record(const RecordEvent& event) override;
    void start(const StartRecord& start) override;
    void death(const DeathPair& death) override;
    bool takes_empty_messages() const override { return true; }

private:
    /// Adds a text field to the object in json_.
    void add_field(std::string_view name, std::string_view value);
    /// Adds "retraced", the decoded lines joined by line feeds, to the record in json_.
    void add_retraced(std::span<const std::string> lines);
    /// Hands the object made in json_ to every writer.
    void write();

    Writers& writers_;
    WriterRange range_;
    LineOutput out_;
    std::string json_;
};

}  // namespace droidtail
