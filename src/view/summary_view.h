#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "follow/events.h"
#include "follow/log_clock.h"
#include "output/writer.h"
#include "utils/text.h"
#include "view/line_output.h"
#include "view/summary_data.h"
#include "view/summary_incidents.h"

namespace droidtail {

/// What the summary view is told once, at start-up.
struct SummarySettings {
    bool json = false;  ///< one JSON object, else text fitted to the console
    LogStamp now = 0;   ///< the host's time on the log's clock: the year of dates written without one
};

/// Draws nothing until the input ends (or the run is stopped), then a summary
/// of every record it was handed: as text fitted to the console's width, or
/// as one JSON object with --json.
class SummaryView : public EventSink {
public:
    /// `range`: the writers the summary goes to (the console).
    SummaryView(SummarySettings settings, Writers& writers, WriterRange range = {})
        : settings_(settings), writers_(writers), range_(range), clock_(settings.now) {}

    void record(const RecordEvent& event) override;
    void start(const ProcessStart& start) override;
    void death(const ProcessDeath& death) override;
    void end() override;
    void pattern_gave_up() override { ++pattern_limited_; }
    /// Every record counts, as in the records' JSON, those of no message too.
    bool takes_empty_messages() const override { return true; }

    /// What the records so far come to, the timeline fitted to `columns` cells.
    /// `listed`: the incidents listed (the first in time), the others counted.
    SummaryData summary(std::size_t columns, std::size_t listed = 10);

private:
    std::size_t pattern_limited_ = 0;
    using Counts = std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>>;
    /// A process's starts and deaths so far, and when it was first seen among them.
    struct Life {
        SummaryData::ProcessLife life;
        std::size_t seen = 0;
    };
    /// Counts by name, the one counted last at hand: records of one process, or of one tag, often come in a run.
    struct Tally {
        Counts counts;
        Counts::value_type* last = nullptr;  ///< (entries of a map stay put)
    };
    void count(Tally& tally, std::string_view key);
    /// The moment of a line read now: on the log's clock, in reading order.
    std::optional<std::int64_t> moment_of(std::string_view date, std::string_view time);
    void add_lifecycle(bool start, std::string_view pid, std::string_view process, std::string_view date,
                       std::string_view time);

    SummarySettings settings_;
    Writers& writers_;
    WriterRange range_;
    LogClock clock_;
    std::size_t levels_[6] = {};
    std::size_t records_ = 0;
    bool all_timed_ = true;  ///< every record so far has had a moment
    /// Each record's flagged_moment while all are timed (then none): in
    /// blocks, as a gigabyte capture holds millions.
    std::deque<std::int64_t> flagged_;
    std::vector<std::int64_t> incident_moments_;  ///< the moment of each of incidents_.moments(), while all are timed
    std::vector<bool> errors_;                    ///< whether each record is E or F
    Tally processes_;
    Tally tags_;
    IncidentLog incidents_;
    std::unordered_map<std::string, Life, TextHash, std::equal_to<>> lives_;
    std::string time_;
    bool ended_ = false;
};

}  // namespace droidtail
