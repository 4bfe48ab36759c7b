#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "follow/events.h"
#include "follow/time_window.h"
#include "model/source_item.h"
#include "view/source_links.h"
#include "view/view_settings.h"

namespace droidtail {

/// What the full-screen view is settled with at start-up.
struct ScreenSettings {
    /// The columns, as the streaming view draws them (the view turns the time column on and off in its copy).
    ColumnSettings columns;
    std::vector<std::string> highlights;  ///< the -H patterns
    std::vector<std::string> queries;     ///< the -q queries, which the view applies itself
    TimeAnchor anchor;                    ///< where age: counts back from
    /// The packages named, for package:mine.
    std::vector<std::string> named_processes;
    std::vector<std::string> catchall_packages;
    bool pids_only = false;
    std::string source;  ///< what the status line names: the devices, or the file
    std::size_t history = 1'000'000;
    bool no_color = false;
};

/// Thrown when the user quits the full-screen view while the input still runs: the run ends quietly.
class ViewClosed : public std::exception {
public:
    const char* what() const noexcept override { return "the view was closed"; }
};

/// Makes the full-screen view; throws what it cannot open the terminal with.
/// `links`: where the app's frames link to (null: nowhere); it outlives the view.
using MakeScreenView = std::unique_ptr<EventSink> (*)(ScreenSettings settings, QuietAlarm& alarm,
                                                      const SourceLinks* links);

}  // namespace droidtail
