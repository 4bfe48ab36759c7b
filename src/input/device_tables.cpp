/*
 * Turns the text a device prints about its processes into lookups: the packages of visible
 * activities, and a map from PID to process name. The three patterns do the matching, and the
 * functions keep no state between calls. Table rows pass through the same keep rule that is
 * exposed on its own, so other callers can filter names identically.
 */
#include "input/device_tables.h"

#include <algorithm>

#include "utils/text.h"

namespace droidtail {

const Regex VISIBLE_ACTIVITIES(
    R"(VisibleActivityProcess:\[\s*(?:(?:ProcessRecord\{\w+\s*\d+:(?:[a-zA-Z0-9_.]+)/\w+\})\s*)+\])");
const Regex VISIBLE_PACKAGES(R"(ProcessRecord\{\w+\s*\d+:([a-zA-Z0-9_.]+)/\w+\})");
const Regex PID_LINE(R"(^\w+\s+(\w+)\s+\w+\s+\w+\s+\w+\s+\w+\s+\w+\s+\w\s(.*?)$)");

namespace {

/// Whether the process `name` is a catch-all package or one of its sub-processes.
bool is_catchall_process(std::string_view name, const std::vector<std::string>& catchall_packages) {
    // With no colon, find gives npos and the whole name is compared; "a.b:remote" is compared as
    // "a.b".
    const std::string_view package = name.substr(0, name.find(':'));
    return std::find(catchall_packages.begin(), catchall_packages.end(), package) != catchall_packages.end();
}

}  // namespace

bool is_process_row(std::string_view line) {
    const auto row = PID_LINE.match(line);
    if (!row) return false;
    const std::string_view pid = row->group(1);
    // A header's "PID" fails at its first letter, while "1234" passes.
    return !pid.empty() && pid.find_first_not_of("0123456789") == std::string_view::npos;
}

std::optional<std::vector<std::string>> parse_visible_packages(std::string_view dump) {
    const auto block = VISIBLE_ACTIVITIES.search(dump);
    if (!block) return std::nullopt;
    // Records elsewhere in the dump have the same shape, so only the matched block is searched.
    const std::string_view block_text = dump.substr(block->begin(), block->end() - block->begin());
    std::vector<std::string> packages;
    for (const auto& record : VISIBLE_PACKAGES.find_all(block_text)) packages.emplace_back(record.group(1));
    return packages;
}

bool is_process_table_name_kept(std::string_view name, const std::vector<std::string>& catchall_packages, bool all) {
    return all || is_catchall_process(name, catchall_packages);
}

PidMap parse_process_table(std::string_view output, const std::vector<std::string>& catchall_packages, bool all) {
    PidMap pids;
    // The views below point into this string, so names are copied into the map before the next
    // line overwrites it.
    std::string decoded;
    for_each_line(output, [&](std::string_view bytes) {
        decoded = decode_utf8_lossy(bytes);
        const std::string_view line = strip_unicode_space(decoded);
        if (line.empty()) return false;
        if (const auto row = PID_LINE.match(line)) {
            const std::string_view name = row->group(2);
            if (is_process_table_name_kept(name, catchall_packages, all)) {
                // If a PID occurs twice, the later row wins.
                pids.insert_or_assign(std::string(row->group(1)), std::string(name));
            }
        }
        return true;
    });
    return pids;
}

}  // namespace droidtail
