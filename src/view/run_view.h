#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "follow/events.h"
#include "output/writer.h"
#include "utils/pattern.h"
#include "view/view_settings.h"

namespace droidtail {

/// Makes the full-screen view (--interactive) from the settled settings.
using ScreenFactory = std::function<std::unique_ptr<EventSink>(const ColumnSettings& columns)>;

/// The view of a run, as the options ask: columns or JSON Lines to every
/// writer; or, with --summary, --fold or --interactive, the console's view (a
/// summary, folded columns, the full screen from `screen`) beside the -o
/// file's, which keeps every line. `writers`: the console first, then the file.
std::unique_ptr<EventSink> make_run_view(const ViewSettings& settings, Writers& writers,
                                         std::vector<Regex> highlight_patterns, const ScreenFactory& screen = {});

}  // namespace droidtail
