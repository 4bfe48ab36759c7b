/*
 * Chooses the views a run's events go to and joins them into one sink. make_writers_view builds
 * what draws to the writers: a single view for all of them, or one for the console and one for the
 * file. make_run_view then sets the HTML page beside that result when it is given one. Wherever
 * two views come out, a FanOut owns both, so the caller holds one EventSink in every case.
 */
#include "view/run_view.h"

#include "follow/log_clock.h"
#include "view/columns_view.h"
#include "view/fan_out.h"
#include "view/fold_view.h"
#include "view/json_view.h"
#include "view/page_view.h"
#include "view/summary_view.h"

namespace droidtail {

namespace {

std::unique_ptr<EventSink> make_writers_view(const ViewSettings& settings, Writers& writers,
                                             std::vector<Regex> highlight_patterns, QuietAlarm& alarm,
                                             const ScreenFactory& screen, const SourceLinks* links) {
    const bool interactive = static_cast<bool>(screen);
    // Folding gives way to JSON and to the full screen: --fold with --json and no summary takes
    // the single JsonView below.
    const bool fold = settings.fold && !settings.json && !interactive;
    if (!settings.summary && !fold && !interactive) {
        if (settings.json) return std::make_unique<JsonView>(writers, WriterRange{}, links);
        return std::make_unique<ColumnsView>(settings.columns, writers, std::move(highlight_patterns), WriterRange{},
                                             links);
    }
    // The console's view and the file's, each drawn to its writers as found by role.
    const WriterRange console = writers_of(writers, OutputRole::Console);
    const WriterRange files = writers_of(writers, OutputRole::File);
    std::vector<std::unique_ptr<EventSink>> views;
    // The order settles which option wins when several are set: the full screen, then the summary,
    // then folding.
    if (interactive) {
        views.push_back(screen(settings.columns, alarm, links));
    } else if (settings.summary) {
        views.push_back(std::make_unique<SummaryView>(SummarySettings{settings.json, local_now()}, writers, console));
    } else {
        views.push_back(std::make_unique<FoldView>(
            std::make_unique<ColumnsView>(settings.columns, writers, std::move(highlight_patterns), console, links),
            alarm));
    }
    // Without a file writer the console's view stays alone and needs no FanOut.
    if (files.count > 0) {
        if (settings.json) {
            views.push_back(std::make_unique<JsonView>(writers, files, links));
        } else {
            // The -H highlights are for the colour console alone.
            views.push_back(std::make_unique<ColumnsView>(settings.columns, writers, std::vector<Regex>{}, files));
        }
    }
    // front() is a reference into the vector, so the pointer must be moved out explicitly: a
    // unique_ptr cannot be copied.
    if (views.size() == 1) return std::move(views.front());
    return std::make_unique<FanOut>(std::move(views));
}

}  // namespace

std::unique_ptr<EventSink> make_run_view(const ViewSettings& settings, Writers& writers,
                                         std::vector<Regex> highlight_patterns, QuietAlarm& alarm,
                                         std::unique_ptr<PageView> page, const ScreenFactory& screen,
                                         const SourceLinks* links) {
    std::unique_ptr<EventSink> view =
        make_writers_view(settings, writers, std::move(highlight_patterns), alarm, screen, links);
    if (!page) return view;
    // The page gets its alarm and links here, while `page` still owns it: the move into `views`
    // below leaves the pointer null.
    page->set_quiet_alarm(alarm);
    page->set_source_links(links);
    std::vector<std::unique_ptr<EventSink>> views;
    views.push_back(std::move(view));
    views.push_back(std::move(page));
    return std::make_unique<FanOut>(std::move(views));
}

}  // namespace droidtail
