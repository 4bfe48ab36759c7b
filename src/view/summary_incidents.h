#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "follow/events.h"
#include "view/crash_place.h"
#include "view/summary_data.h"

namespace droidtail {

/// The crashes and ANRs among the records shown, each told by its first line
/// and completed by the lines of the same process and tag after it (the
/// process, the exception, the signal or the reason); the same one again is
/// counted, not listed again.
class IncidentLog {
public:
    /// Takes the record numbered `index` (from 0), its time as shown (empty
    /// without one) and its moment on the log's clock.
    void feed(const RecordEvent& event, std::size_t index, const std::string& time, std::optional<std::int64_t> moment);
    /// The incidents in the order they first came, the last one closed.
    std::vector<SummaryData::Incident> finish();
    /// Whether an incident's lines are still coming.
    bool has_open() const { return open_.has_value(); }
    /// The record indexes of every incident's first line, repeats too.
    const std::vector<std::size_t>& moments() const { return moments_; }

private:
    /// An incident whose lines are still coming.
    struct Open {
        SummaryData::Incident incident;
        std::string writer_pid;  ///< the PID and tag that write its lines
        std::string tag;
        bool told = false;  ///< its line found: its frames come next
        CrashPlace place;
        std::size_t waited = 0;  ///< the records since its line, while no frame of the app's came
    };
    void open(SummaryData::IncidentKind kind, const RecordEvent& event, std::size_t index, const std::string& time,
              std::optional<std::int64_t> moment);
    /// Adds the open incident to the list, or counts it again.
    void close();
    /// Whether the record continues the open incident: then it is taken.
    bool continue_open(const RecordEvent& event);
    /// Takes a line of the open incident after its line, for its place.
    bool follow_frames(const RecordEvent& event);

    std::optional<Open> open_;
    std::vector<SummaryData::Incident> incidents_;
    std::vector<std::size_t> moments_;
};

}  // namespace droidtail
