#pragma once

#include <memory>
#include <vector>

#include "follow/events.h"
#include "model/source_item.h"
#include "output/writer.h"
#include "utils/pattern.h"
#include "view/source_links.h"
#include "view/view_settings.h"

namespace droidtail {

/// The view of a run, as the options ask: columns or JSON Lines to every
/// writer; or, with --summary or --fold, the console's view (a summary,
/// folded columns) beside the -o file's, which keeps every line. `writers`:
/// the console first, then the file.
/// `alarm`: what a view sets to hear of quiet input (--fold).
/// `links`: where the app's frames link to (null without --source-root), for
/// the writers that take links and for --json.
std::unique_ptr<EventSink> make_run_view(const ViewSettings& settings, Writers& writers,
                                         std::vector<Regex> highlight_patterns, QuietAlarm& alarm,
                                         const SourceLinks* links = nullptr);

}  // namespace droidtail
