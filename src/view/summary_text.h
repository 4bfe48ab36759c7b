#pragma once

#include <cstddef>
#include <string>

#include "view/summary_data.h"

namespace droidtail {

/// The narrowest a summary is drawn, whatever the console's width.
constexpr int SUMMARY_MIN_WIDTH = 40;
/// The cells before the timeline's rows ("  all  ").
constexpr int TIMELINE_INDENT = 7;

/// The intervals of the timeline of a summary `width` cells wide.
inline std::size_t timeline_columns(int width) { return static_cast<std::size_t>(width - TIMELINE_INDENT); }

/// The summary as lines of text at most `width` cells wide (at least
/// SUMMARY_MIN_WIDTH), in colour when `colors`.
std::string summary_text(const SummaryData& data, int width, bool colors);

}  // namespace droidtail
