#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "follow/follow_settings.h"
#include "model/log_level.h"
#include "model/state.h"
#include "utils/tag_matcher.h"
#include "utils/text.h"

namespace droidtail {

/// Tags of noisy system and vendor components, each a pattern; -I ignores them anchored.
extern const std::array<std::string_view, 72> SYSTEM_TAGS;

/// True when the process `token` is followed.
bool is_matching_package(std::string_view token, const std::vector<std::string>& named_processes,
                         const std::vector<std::string>& catchall_packages);

/// True when the run follows the process named `name` (is_matching_package over
/// the run's lists, and nothing when only PIDs were named).
bool is_followed_process(std::string_view name, const State& state);

/// True when the filters drop a parsed line (PID, level, ignore list, include list).
/// With `any_pid` the PID filter is passed by: the line belongs to a followed app's report.
inline bool is_line_dropped(std::string_view owner_pid, LogLevel level, std::string_view tag, const State& state,
                            const FollowSettings& follow, bool any_pid = false);

/// is_line_dropped once the plain case is passed: a PID to look up or a tag list to try.
bool is_line_dropped_by_lists(std::string_view owner_pid, LogLevel level, std::string_view tag, const State& state,
                              const FollowSettings& follow, bool any_pid);

inline bool is_line_dropped(std::string_view owner_pid, LogLevel level, std::string_view tag, const State& state,
                            const FollowSettings& follow, bool any_pid) {
    // Settled here for a run that shows every process and lists no tags, as most do.
    if ((follow.all || any_pid) && state.ignore_tags.empty() && state.include_tags.empty()) {
        return level < state.log_level;
    }
    return is_line_dropped_by_lists(owner_pid, level, tag, state, follow, any_pid);
}

/// reattribute_backtrace for a DEBUG record.
void reattribute_debug_backtrace(std::string_view& message, std::optional<std::string_view>& owner_pid,
                                 const State& state);

/// A DEBUG native backtrace frame is shown under the followed application's PID:
/// may replace `message` and `owner_pid` (which may become absent). Settled
/// inline for every other tag.
inline void reattribute_backtrace(std::string_view tag, std::string_view& message,
                                  std::optional<std::string_view>& owner_pid, const State& state) {
    if (tag == "DEBUG") reattribute_debug_backtrace(message, owner_pid, state);
}

}  // namespace droidtail
