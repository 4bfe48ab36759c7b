#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "follow/events.h"
#include "model/source_item.h"
#include "output/writer.h"
#include "utils/pattern.h"
#include "view/page_view.h"
#include "view/source_links.h"
#include "view/view_settings.h"

namespace droidtail {

/// Makes the full-screen view (--interactive) from the settled settings.
/// `links`: where the app's frames link to, as on the console (null: nowhere).
using ScreenFactory = std::function<std::unique_ptr<EventSink>(const ColumnSettings& columns, QuietAlarm& alarm,
                                                               const SourceLinks* links)>;

/// The view of a run, as the options ask: columns or JSON Lines to every
/// writer; or, with --summary, --fold or --interactive, the console's view (a
/// summary, folded columns, the full screen from `screen`) beside the -o
/// file's, which keeps every line. `writers`: the console first, then the file.
/// `alarm`: what a view sets to hear of quiet input (--fold, the page, the full
/// screen). `page`: the view of --html, beside them all. `links`: where the
/// app's frames link to (null without --source-root), for the writers that take
/// links and for --json.
std::unique_ptr<EventSink> make_run_view(const ViewSettings& settings, Writers& writers,
                                         std::vector<Regex> highlight_patterns, QuietAlarm& alarm,
                                         std::unique_ptr<PageView> page = nullptr, const ScreenFactory& screen = {},
                                         const SourceLinks* links = nullptr);

}  // namespace droidtail
