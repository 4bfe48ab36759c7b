#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/log_level.h"
#include "utils/tag_matcher.h"
#include "utils/text.h"

namespace droidtail {

/// PID text (as the log shows it) to process name.
using PidMap = std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>;

/// The processing state carried from line to line.
struct State {
    PidMap pids_map;
    std::optional<std::string> app_pid;
    LogLevel log_level = LogLevel::Verbose;
    std::vector<std::string> named_processes;
    std::vector<std::string> catchall_packages;
    /// Only PIDs were named: no start follows a process by its name.
    bool pids_only = false;
    /// The ignore and include lists, compiled once at start-up.
    TagMatcher ignore_tags;
    TagMatcher include_tags;
    /// Only records whose message holds a match are read (a capture's -r).
    std::unique_ptr<Regex> message_filter;
};

}  // namespace droidtail
