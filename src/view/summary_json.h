#pragma once

#include <string>

#include "view/summary_data.h"

namespace droidtail {

/// The summary as one JSON object on one line: "records", "first" and "last"
/// (by time), "levels" (by letter), "timeline" (its intervals with their
/// starts), "processes" and "tags" (the top ones), "crashes" and "lifecycle".
std::string summary_json(const SummaryData& data);

}  // namespace droidtail
