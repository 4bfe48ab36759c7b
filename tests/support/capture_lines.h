#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/run_droidtail.h"
#include "utils/text.h"

namespace droidtail::testing {

/// The lines of a real capture as droidtail reads them: split at LF, CR LF or
/// CR, each stripped of white space at both ends.
inline std::vector<std::string> real_capture_lines(const std::string& file) {
    const std::string text = read_file(std::string(DROIDTAIL_REAL_LOGS) + "/" + file);
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find_first_of("\r\n", begin);
        if (end == std::string::npos) end = text.size();
        lines.emplace_back(strip_unicode_space(std::string_view(text).substr(begin, end - begin)));
        begin = end + ((end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ? 2 : 1);
    }
    return lines;
}

}  // namespace droidtail::testing
