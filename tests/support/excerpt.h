#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "support/run_droidtail.h"

namespace droidtail::testing {

/// Lines `first` to `last` of a file, counted from 1, both included.
struct LineRange {
    int first;
    int last;
};

/// The lines of `ranges` of a real capture, in the order the ranges are given,
/// each as it stands in the file with a LF after it: a few real lines, so that
/// a test can show the whole output they give.
inline std::string capture_excerpt(const std::string& file, const std::vector<LineRange>& ranges) {
    const std::string text = read_file(std::string(DROIDTAIL_REAL_LOGS) + "/" + file);
    std::vector<std::string> lines;
    for (std::size_t begin = 0; begin < text.size();) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    std::string excerpt;
    for (const LineRange& range : ranges) {
        if (range.first < 1 || range.last < range.first || static_cast<std::size_t>(range.last) > lines.size()) {
            throw std::out_of_range(file + " has no lines " + std::to_string(range.first) + " to " +
                                    std::to_string(range.last));
        }
        for (int number = range.first; number <= range.last; ++number) excerpt += lines[number - 1] + "\n";
    }
    return excerpt;
}

}  // namespace droidtail::testing
