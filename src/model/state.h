#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "filters.h"
#include "model/log_level.h"

namespace droidtail {

/// Hashing that lets a map keyed by std::string be searched with a string_view.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

/// PID text (as the log shows it) to process name.
using PidMap = std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>;

/// The processing state carried from line to line.
struct State {
    PidMap pids_map;
    std::optional<std::string> last_tag;
    std::optional<std::string> app_pid;
    LogLevel log_level = LogLevel::Verbose;
    std::vector<std::string> named_processes;
    std::vector<std::string> catchall_packages;
    /// The ignore and include lists, compiled once at start-up.
    TagMatcher ignore_tags;
    TagMatcher include_tags;
};

}  // namespace droidtail
