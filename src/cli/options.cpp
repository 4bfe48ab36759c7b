/*
 * Turns raw option values into the lists that filtering and process tracking use. Tag values go
 * through prepare_tag_lists, which relies on split_entries; package names are sorted by
 * split_packages according to their form alone. The functions keep no state and return new lists.
 */
#include "cli/options.h"

#include <algorithm>
#include <string_view>

#include "follow/filters.h"
#include "model/cli_args.h"
#include "utils/text.h"

namespace droidtail {

std::vector<std::string> split_entries(const std::vector<std::string>& entries) {
    std::vector<std::string> pieces;
    for (const auto& entry : entries) {
        std::string_view rest = entry;
        for (;;) {
            // "a, b,,c" gives "a", "b", "" and "c"; an empty entry still gives one empty piece.
            const auto comma = rest.find(',');
            pieces.emplace_back(strip_unicode_space(rest.substr(0, comma)));
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    return pieces;
}

std::vector<std::string> remove_duplicates(const std::vector<std::string>& names) {
    std::vector<std::string> unique;
    for (const auto& name : names) {
        if (std::find(unique.begin(), unique.end(), name) == unique.end()) unique.push_back(name);
    }
    return unique;
}

TagLists prepare_tag_lists(const CliArgs& args) {
    TagLists lists;
    if (args.ignore_system_tags) {
        std::vector<std::string> anchored;
        anchored.reserve(SYSTEM_TAGS.size());
        for (const auto& pattern : SYSTEM_TAGS) {
            std::string entry = "^";
            // White space is stripped before the anchors go on, since split_entries could no
            // longer reach it between them.
            entry += strip_unicode_space(pattern);
            entry += '$';
            anchored.push_back(std::move(entry));
        }
        lists.ignore = split_entries(anchored);
    } else if (args.ignore_tag) {
        lists.ignore = split_entries(*args.ignore_tag);
    }
    if (args.tag) lists.include = split_entries(*args.tag);
    return lists;
}

PackageLists split_packages(const std::vector<std::string>& packages) {
    PackageLists lists;
    for (const auto& name : packages) {
        // The test for empty is needed because an empty name holds no non-digit either; it ends up
        // among the catch-all names. "1234" is a PID, "app:" becomes the named process "app", and
        // "app:push" stays whole.
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) {
            lists.pids.push_back(name);
        } else if (name.find(':') == std::string::npos) {
            lists.catchall_packages.push_back(name);
        } else {
            lists.named_processes.push_back(name.back() == ':' ? name.substr(0, name.size() - 1) : name);
        }
    }
    return lists;
}

}  // namespace droidtail
