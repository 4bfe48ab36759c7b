#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "follow/events.h"
#include "output/writer.h"
#include "utils/text.h"
#include "view/line_output.h"
#include "view/summary_data.h"
#include "view/summary_incidents.h"

namespace droidtail {

/// Draws nothing until the input ends (or the run is stopped), then a summary
/// of every record it was handed: as text fitted to the console's width, or
/// as one JSON object with --json.
class SummaryView : public EventSink {
public:
    /// `json`: --json; `range`: the writers the summary goes to (the console).
    SummaryView(bool json, Writers& writers, WriterRange range = {}) : json_(json), writers_(writers), range_(range) {}

    void record(const RecordEvent& event) override;
    void start(const StartRecord& start) override;
    void death(const DeathPair& death) override;
    void end() override;

    /// What the records so far come to, the timeline fitted to `columns`.
    SummaryData summary(std::size_t columns);

private:
    using Counts = std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>>;
    void count(Counts& counts, std::string_view key);
    void add_lifecycle(bool start, std::string_view pid, std::string_view package, std::string_view date,
                       std::string_view time);

    const bool json_;  ///< one JSON object, not text
    Writers& writers_;
    WriterRange range_;
    std::size_t levels_[6] = {};
    std::vector<std::int64_t> moments_;  ///< each record's, -1 without a time
    std::vector<bool> errors_;           ///< whether each record is E or F
    Counts processes_;
    Counts tags_;
    IncidentLog incidents_;
    std::vector<SummaryData::Lifecycle> lifecycle_;
    std::string time_;
    bool ended_ = false;
};

}  // namespace droidtail
