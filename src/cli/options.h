#pragma once

#include <string>
#include <vector>

namespace droidtail {

struct CliArgs;

/// Every piece of every entry split at ",", stripped of white space, in order;
/// empty pieces stay.
std::vector<std::string> split_entries(const std::vector<std::string>& entries);

/// The names without repeats, each kept where it first stands.
std::vector<std::string> remove_duplicates(const std::vector<std::string>& names);

/// The tag lists the filters use, each empty when its option is absent.
struct TagLists {
    std::vector<std::string> ignore;   ///< -i, or -I
    std::vector<std::string> include;  ///< -t
};

/// The tag lists of the command line as the filters use them: with -I the
/// ignore list is the anchored system tag patterns (whatever -i gave is
/// dropped); then both lists are split into their pieces.
TagLists prepare_tag_lists(const CliArgs& args);

/// The package list split into what the process tracking follows.
struct PackageLists {
    std::vector<std::string> catchall_packages;  ///< names without ":", with their sub-processes
    std::vector<std::string> named_processes;    ///< names with ":", one trailing ":" removed
    std::vector<std::string> pids;               ///< names made only of digits: a PID followed from the start
};

PackageLists split_packages(const std::vector<std::string>& packages);

}  // namespace droidtail
