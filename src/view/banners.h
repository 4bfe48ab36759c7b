#pragma once

#include "follow/events.h"
#include "view/line_output.h"
#include "view/view_settings.h"

namespace droidtail {

/// The four-line green banner of a followed process's start, across the full
/// header width, into `out` (the caller hands it to the writers); in colour
/// for each writer whose banner_colors says so.
void write_start_banner(LineOutput& out, const ProcessStart& start, const ColumnSettings& settings,
                        int full_header_width);

/// The three-line red banner of a process's death.
void write_death_banner(LineOutput& out, const ProcessDeath& death, int full_header_width);

}  // namespace droidtail
