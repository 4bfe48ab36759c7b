#pragma once

#include <string>

#include "view/summary_data.h"

namespace droidtail {

/// The summary's timeline as an SVG picture (id "dt-timeline-drawn"): the
/// records of each interval as bars, the E and F records below them, the
/// crashes and ANRs marked, a stretch of time without records as a break.
/// Its texts are escaped for HTML.
std::string timeline_svg(const SummaryData& data);

}  // namespace droidtail
