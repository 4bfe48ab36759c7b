#include "log_format.h"

#include "utils/text.h"

namespace droidtail {

namespace {

/// The brief grammar ^([A-Z])/(.+?)\( *(\d+)\): at the start of the line (the
/// message is the whole rest). Walked by hand: this runs on every line, and the
/// lazy tag costs a pattern engine a backtrack per character. The tag is the
/// shortest run of at least one character that the "( PID): " shape follows.
std::optional<LogRecord> parse_brief(std::string_view line) {
    if (line.size() < 2 || line[0] < 'A' || line[0] > 'Z' || line[1] != '/') return std::nullopt;
    // A '(' at index 2 is the tag's first character; the shape starts at 3 or later.
    for (std::size_t open = line.find('(', 3); open != std::string_view::npos; open = line.find('(', open + 1)) {
        std::size_t pos = open + 1;
        while (pos < line.size() && line[pos] == ' ') ++pos;
        const std::size_t digits = pos;
        while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9') ++pos;
        if (pos == digits || line.compare(pos, 3, "): ") != 0) continue;
        LogRecord record;
        record.format = LogFormat::Brief;
        record.letter = line[0];
        record.tag = strip_unicode_space(line.substr(2, open - 2));
        record.pid = line.substr(digits, pos - digits);
        record.message = line.substr(pos + 3);
        return record;
    }
    return std::nullopt;
}

}  // namespace

std::optional<LogRecord> parse_log_line(std::string_view line) {
    auto record = parse_brief(line);
    if (!record) return std::nullopt;
    // A letter outside the six still shows the line: A (assert, on some devices)
    // ranks as Fatal, any other as Verbose; the badge keeps the letter given.
    record->level =
        log_level_from_letter(record->letter).value_or(record->letter == 'A' ? LogLevel::Fatal : LogLevel::Verbose);
    return record;
}

}  // namespace droidtail
