#pragma once

#include <string>

#include "view/summary_data.h"

namespace droidtail {

/// The summary's timeline as an SVG picture (id "dt-timeline-drawn"): the
/// records of each bucket as bars, the E and F records below them, the
/// crashes and ANRs marked, a break between stretches of time. Its texts are
/// escaped for HTML.
std::string timeline_svg(const SummaryData& data);

}  // namespace droidtail
