#include "input/long_format.h"

#include "input/log_format.h"
#include "utils/text.h"

namespace droidtail {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

/// Where the time that starts `inside` ends: a date and time as threadtime
/// writes them (with a year, more digits, a zone), or seconds (epoch,
/// monotonic); npos for none. The longest start that a threadtime line reads
/// as its time, so that the two never disagree.
std::size_t stamp_end(std::string_view inside) {
    constexpr std::size_t LONGEST_STAMP = 40;
    std::size_t found = std::string_view::npos;
    for (std::size_t end = inside.find(' '); end != std::string_view::npos && end <= LONGEST_STAMP;
         end = inside.find(' ', end + 1)) {
        if (end > 0 && inside[end - 1] == ' ') continue;
        const std::string line = std::string(inside.substr(0, end)) + " 1 1 V t: m";
        if (const auto record = parse_log_line(line); record && record->tag == "t" && record->message == "m") {
            found = end;
        }
    }
    return found;
}

}  // namespace

std::optional<std::string> long_header_columns(std::string_view line) {
    if (!line.starts_with("[ ") || !line.ends_with(" ]") || line.size() < 8) return std::nullopt;
    const std::string_view inside = strip_unicode_space(line.substr(2, line.size() - 4));
    const std::size_t stamp = stamp_end(inside);
    if (stamp == std::string_view::npos) return std::nullopt;
    // "[UID:] PID:TID L/TAG": the level is the first capital followed by '/' after the IDs.
    std::string_view rest = strip_unicode_space(inside.substr(stamp));
    std::string ids[3];
    std::size_t count = 0;
    std::size_t pos = 0;
    while (pos < rest.size() && count < 3) {
        while (pos < rest.size() && rest[pos] == ' ') ++pos;
        const std::size_t begin = pos;
        while (pos < rest.size() && rest[pos] != ':' && rest[pos] != ' ') ++pos;
        if (pos == begin) return std::nullopt;
        ids[count++] = rest.substr(begin, pos - begin);
        if (pos < rest.size() && rest[pos] == ':') {
            ++pos;
            continue;
        }
        break;  // the TID ends at a space
    }
    if (count < 2 || pos >= rest.size()) return std::nullopt;
    const std::string_view level = strip_unicode_space(rest.substr(pos));
    if (level.size() < 3 || level[0] < 'A' || level[0] > 'Z' || level[1] != '/') return std::nullopt;
    const std::string_view tag = strip_unicode_space(level.substr(2));
    for (std::size_t i = count - 2; i < count; ++i) {
        for (const char c : ids[i]) {
            if (!is_digit(c)) return std::nullopt;
        }
    }
    std::string columns(inside.substr(0, stamp));
    for (std::size_t i = 0; i < count; ++i) columns += ' ' + ids[i];
    columns += ' ';
    columns += level[0];
    columns += ' ';
    columns += tag.empty() ? std::string_view("?") : tag;
    columns += ": ";
    return columns;
}

bool holds_long_header(std::string_view head) {
    for (std::size_t pos = 0; pos < head.size();) {
        std::size_t end = head.find('\n', pos);
        if (end == std::string_view::npos) end = head.size();
        if (long_header_columns(strip_unicode_space(head.substr(pos, end - pos)))) return true;
        pos = end + 1;
    }
    return false;
}

bool LongFormatLines::read_line(std::string_view& line) {
    if (!read_next(line)) return false;
    const std::string_view trimmed = strip_unicode_space(line);
    if (trimmed.starts_with("[ ")) {
        if (auto columns = long_header_columns(trimmed)) {
            columns_ = std::move(*columns);
            line = std::string_view();
            facts_ = scan_line(line);
            return true;
        }
    }
    // A message's lines, and the blank line that ends it, until the next header.
    if (columns_.empty() || trimmed.empty()) return true;
    join(line, columns_, line);
    return true;
}

}  // namespace droidtail
