#include "view/run_view.h"

#include "follow/log_clock.h"
#include "view/columns_view.h"
#include "view/fan_out.h"
#include "view/fold_view.h"
#include "view/json_view.h"
#include "view/summary_view.h"

namespace droidtail {

namespace {

constexpr WriterRange CONSOLE{0, 1};
constexpr WriterRange FILES{1, static_cast<std::size_t>(-1)};

}  // namespace

std::unique_ptr<EventSink> make_run_view(const ViewSettings& settings, Writers& writers,
                                         std::vector<Regex> highlight_patterns, QuietAlarm& alarm,
                                         const SourceLinks* links) {
    const bool fold = settings.fold && !settings.json;
    if (!settings.summary && !fold) {
        if (settings.json) return std::make_unique<JsonView>(writers, WriterRange{}, links);
        return std::make_unique<ColumnsView>(settings.columns, writers, std::move(highlight_patterns), WriterRange{},
                                             links);
    }
    std::vector<std::unique_ptr<EventSink>> views;
    if (settings.summary) {
        views.push_back(std::make_unique<SummaryView>(SummarySettings{settings.json, local_now()}, writers, CONSOLE));
    } else {
        views.push_back(std::make_unique<FoldView>(
            std::make_unique<ColumnsView>(settings.columns, writers, std::move(highlight_patterns), CONSOLE, links),
            alarm));
    }
    if (writers.size() > 1) {
        if (settings.json) {
            views.push_back(std::make_unique<JsonView>(writers, FILES, links));
        } else {
            // The -H highlights are for the colour console alone.
            views.push_back(std::make_unique<ColumnsView>(settings.columns, writers, std::vector<Regex>{}, FILES));
        }
    }
    if (views.size() == 1) return std::move(views.front());
    return std::make_unique<FanOut>(std::move(views));
}

}  // namespace droidtail
