#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/state.h"
#include "utils/pattern.h"

namespace droidtail {

/// The tables a device prints of its processes, read the same from a live
/// device and from a bug report.

/// The block of the activity dump that lists the processes of the visible activities.
extern const Regex VISIBLE_ACTIVITIES;
/// One process record of that block; group 1 is the package.
extern const Regex VISIBLE_PACKAGES;
/// A row of the device's process table; group 1 is the PID, group 2 the process name.
extern const Regex PID_LINE;

/// Calls `visit` with each line of `text` (split at LF) until it returns false.
template <typename Visit>
void for_each_line(std::string_view text, Visit visit) {
    while (!text.empty()) {
        const auto end = text.find('\n');
        if (!visit(text.substr(0, end))) return;
        if (end == std::string_view::npos) return;
        text.remove_prefix(end + 1);
    }
}

/// Whether `line` is the row of a process, not a header of the same shape: its PID is a number.
bool is_process_row(std::string_view line);

/// The packages of the first block of visible processes in an activity dump.
std::optional<std::vector<std::string>> parse_visible_packages(std::string_view dump);

/// Whether the process table keeps a process: every one with `all`, else a
/// catch-all package's process or one of its sub-processes ("pkg:remote").
bool is_process_table_name_kept(std::string_view name, const std::vector<std::string>& catchall_packages, bool all);

/// The PID map from process-table output, read up to its first blank line: the
/// processes is_process_table_name_kept keeps.
PidMap parse_process_table(std::string_view output, const std::vector<std::string>& catchall_packages, bool all);

}  // namespace droidtail
