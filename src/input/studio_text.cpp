#include "input/studio_text.h"

#include "input/log_format.h"
#include "utils/line_scan.h"

namespace droidtail {

namespace {

bool is_studio(const LogRecord& record) {
    return record.format == LogFormat::StudioStandard || record.format == LogFormat::StudioCompact ||
           record.format == LogFormat::StudioLegacy;
}

/// Android Studio's own lines between records: the buffer dividers and its
/// process markers ("---------------------------- PROCESS STARTED (7192) …").
bool is_divider(std::string_view line) { return line.starts_with("---------"); }

/// Where the message of `record`, parsed from `line`, starts in `line`.
std::size_t message_column(std::string_view line, const LogRecord& record) {
    if (!record.message.empty()) return static_cast<std::size_t>(record.message.data() - line.data());
    return line.size() + 2;  // an empty message, its line trimmed after the level
}

}  // namespace

bool holds_studio_line(std::string_view head) {
    for (std::size_t pos = 0; pos < head.size();) {
        std::size_t end = head.find('\n', pos);
        if (end == std::string_view::npos) end = head.size();
        const auto record = parse_log_line(strip_unicode_space(head.substr(pos, end - pos)), true);
        if (record && is_studio(*record)) return true;
        pos = end + 1;
    }
    return false;
}

bool StudioContinuations::read_line(std::string_view& line) {
    if (!read_next(line)) return false;
    const std::string_view trimmed = strip_unicode_space(line);
    if (const auto record = parse_log_line(trimmed, true)) {
        columns_.clear();
        if (is_studio(*record)) {
            // Copied lines start at their first column: trimming took nothing before.
            indent_ = message_column(trimmed, *record);
            columns_.assign(trimmed.substr(0, std::min(indent_, trimmed.size())));
            columns_.resize(indent_, ' ');
        }
        return true;
    }
    if (columns_.empty() || trimmed.empty()) return true;
    if (is_divider(trimmed)) {
        columns_.clear();
        return true;
    }
    // The indentation stands for the columns: to the message's column, or less
    // where the paste was indented again (or the columns hold wide characters).
    std::string_view text = line;
    text.remove_prefix(std::min(std::min(text.find_first_not_of(' '), text.size()), indent_));
    join(line, columns_, text);
    return true;
}

}  // namespace droidtail
