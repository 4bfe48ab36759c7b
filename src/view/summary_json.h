#pragma once

#include <string>

#include "view/summary_data.h"

namespace droidtail {

/// The summary as one JSON object on one line: "records"; by time "first",
/// "last", "stretches" and "odd_clocks" (each with its first, last and
/// records); "levels" (by letter); "timeline" (its buckets with their starts,
/// its breaks, the records left out); "processes" and "tags" (the top ones);
/// "crashes" and "starts_and_deaths" (a line a process), each with how many
/// more there were.
std::string summary_json(const SummaryData& data);

}  // namespace droidtail
