#include "input/pasted_formats.h"

#include "input/log_format_parts.h"
#include "utils/text.h"

namespace droidtail {

namespace {

constexpr auto NPOS = std::string_view::npos;
// Android Studio 1.x wrote U+FE55 SMALL COLON after the tag.
constexpr std::string_view SMALL_COLON = "\xEF\xB9\x95";

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_capital(char c) { return c >= 'A' && c <= 'Z'; }
bool is_uid_char(char c) { return is_digit(c) || is_capital(c) || (c >= 'a' && c <= 'z') || c == '_'; }

std::size_t skip_while(std::string_view line, std::size_t pos, bool (*test)(char)) {
    while (pos < line.size() && test(line[pos])) ++pos;
    return pos;
}

std::size_t skip_spaces(std::string_view line, std::size_t pos) {
    return skip_while(line, pos, [](char c) { return c == ' '; });
}

/// Whether `line` starts with a level letter and then `mark`.
bool starts_with_letter(std::string_view line, char mark) {
    return line.size() > 2 && is_capital(line[0]) && line[1] == mark;
}

/// The message from `pos`, or none when the line ends there.
std::string_view message_from(std::string_view line, std::size_t pos) {
    return pos < line.size() ? line.substr(pos) : std::string_view();
}

/// The IDs in logcat's brackets, "[UID:] PID" or "PID: TID", into `record`: the
/// first is a uid when `uid_first`, else the PID (and the second the TID).
bool read_ids(std::string_view inside, LogRecord& record, bool uid_first) {
    std::size_t pos = skip_spaces(inside, 0);
    const std::size_t first_end = skip_while(inside, pos, uid_first ? is_uid_char : is_digit);
    if (first_end == pos) return false;
    const std::string_view first = inside.substr(pos, first_end - pos);
    if (first_end == inside.size()) {
        if (skip_while(first, 0, is_digit) != first.size()) return false;
        record.pid = first;
        return true;
    }
    if (inside[first_end] != ':') return false;
    pos = skip_spaces(inside, first_end + 1);
    const std::size_t second_end = skip_while(inside, pos, is_digit);
    if (second_end == pos || second_end != inside.size()) return false;
    const std::string_view second = inside.substr(pos, second_end - pos);
    if (uid_first) {
        record.uid = first;
        record.pid = second;
    } else {
        record.pid = first;
        record.tid = second;
    }
    return true;
}

/// "L/TAG(UID: PID): message": brief with logcat's uid modifier.
bool parse_brief_with_uid(std::string_view line, LogRecord& record, bool ends_at_colon) {
    if (!starts_with_letter(line, '/')) return false;
    for (std::size_t open = line.find('(', 3); open != NPOS; open = line.find('(', open + 1)) {
        const std::size_t close = line.find(')', open);
        if (close == NPOS || close + 1 >= line.size() || line[close + 1] != ':') return false;
        if (close + 2 < line.size() ? line[close + 2] != ' ' : !ends_at_colon) continue;
        LogRecord found;
        if (!read_ids(line.substr(open + 1, close - open - 1), found, true) || found.uid.empty()) continue;
        record.uid = found.uid;
        record.pid = found.pid;
        record.letter = line[0];
        record.tag = strip_unicode_space(line.substr(2, open - 2));
        record.message = message_from(line, close + 3);
        return true;
    }
    return false;
}

/// "L/TAG: message" (logcat -v tag, the tag padded to 8).
bool parse_tag_line(std::string_view line, LogRecord& record, bool ends_at_colon) {
    if (!starts_with_letter(line, '/')) return false;
    std::size_t colon = line.find(": ", 3);
    if (colon == NPOS && ends_at_colon && line.back() == ':') colon = line.size() - 1;
    if (colon == NPOS) return false;
    const std::string_view tag = strip_unicode_space(line.substr(2, colon - 2));
    // A tag with a bracket is a brief line gone wrong ("W/Tag(12x): m"), no tag line.
    if (tag.empty() || tag.find('(') != std::string_view::npos) return false;
    record.format = LogFormat::Tag;
    record.letter = line[0];
    record.tag = tag;
    record.message = message_from(line, colon + 2);
    return true;
}

/// "L( PID) message  (TAG)" (logcat -v process, a uid before the PID with
/// -v uid), or "L( PID: TID) message" (logcat -v thread).
bool parse_process_line(std::string_view line, LogRecord& record, bool ends_at_colon) {
    if (!starts_with_letter(line, '(')) return false;
    const std::size_t close = line.find(')', 2);
    if (close == NPOS || (close + 1 < line.size() ? line[close + 1] != ' ' : !ends_at_colon)) return false;
    const std::string_view inside = line.substr(2, close - 2);
    std::string_view message = message_from(line, close + 2);
    const std::size_t tag_open = line.back() == ')' ? message.rfind("  (") : NPOS;
    if (tag_open != NPOS) {
        if (!read_ids(inside, record, true)) return false;
        record.tag = strip_unicode_space(message.substr(tag_open + 3, message.size() - tag_open - 4));
        message = message.substr(0, tag_open);
    } else if (!read_ids(inside, record, false) || record.tid.empty()) {
        return false;
    }
    record.format = LogFormat::Process;
    record.letter = line[0];
    record.message = message;
    return true;
}

/// " L/TAG(UID: PID): message" after a stamp that ends at `end` (npos: none): a
/// time line with logcat's uid modifier.
bool read_time_with_uid(std::string_view line, std::size_t end, LogRecord& record, bool ends_at_colon) {
    if (end >= line.size() || line[end] != ' ' || !parse_brief_with_uid(line.substr(end + 1), record, ends_at_colon)) {
        return false;
    }
    record.format = LogFormat::Time;
    return true;
}

/// "STAMP L/TAG(UID: PID): message" (logcat -v time,uid).
bool parse_time_with_uid(std::string_view line, LogRecord& record, bool ends_at_colon) {
    return read_time_with_uid(line, log_parts::read_stamp(line, record), record, ends_at_colon);
}

/// "SECONDS.FRACTION" and a time or threadtime line's rest, a time line's with a
/// uid too (logcat -v epoch or -v monotonic): the stamp is the record's time, as written.
bool parse_seconds_stamped(std::string_view line, LogRecord& record, bool ends_at_colon) {
    const std::size_t point = skip_while(line, 0, is_digit);
    if (point == 0 || point >= line.size() || line[point] != '.') return false;
    const std::size_t end = skip_while(line, point + 1, is_digit);
    const std::size_t digits = end - point - 1;
    if (digits != 3 && digits != 6 && digits != 9) return false;
    const std::string_view time = line.substr(0, end);
    record.time = time;
    if (log_parts::read_after_stamp(line, end, record, ends_at_colon)) return true;
    record = LogRecord{};  // what the attempt without a uid left
    record.time = time;
    return read_time_with_uid(line, end, record, ends_at_colon);
}

/// "MM-DD HH:MM:SS.mmm: L/TAG(PID): message", as Eclipse's DDMS copied its lines.
bool parse_eclipse_line(std::string_view line, LogRecord& record, bool ends_at_colon) {
    const std::size_t end = log_parts::read_stamp(line, record);
    if (end == NPOS || end + 2 >= line.size() || line[end] != ':' || line[end + 1] != ' ') return false;
    if (!log_parts::read_brief(line.substr(end + 2), record, ends_at_colon)) return false;
    record.format = LogFormat::Eclipse;
    return true;
}

/// The end of a Studio line's tag from `from`: its ": " (or U+FE55), or the
/// line's end at a colon where an empty message is taken. The separator's length in `length`.
std::size_t studio_tag_end(std::string_view line, std::size_t from, bool ends_at_colon, std::size_t& length) {
    const std::size_t colon = line.find(": ", from);
    const std::size_t small = line.find(SMALL_COLON, from);
    if (small != NPOS && small < colon) {
        const std::size_t after = small + SMALL_COLON.size();
        length = SMALL_COLON.size() + (after < line.size() && line[after] == ' ' ? 1 : 0);
        return small + SMALL_COLON.size() == line.size() && !ends_at_colon ? NPOS : small;
    }
    length = 2;
    if (colon == NPOS && ends_at_colon && line.back() == ':') return line.size() - 1;
    return colon;
}

/// "[YYYY-]MM-DD HH:MM:SS.mmm PID-TID/PACKAGE L/TAG: message": Android Studio's
/// Logcat before 2022 (and IntelliJ's), "?" for a package it did not know.
bool parse_studio_legacy(std::string_view line, LogRecord& record, bool ends_at_colon) {
    const std::size_t stamp_end = log_parts::read_stamp(line, record);
    if (stamp_end == NPOS || stamp_end >= line.size() || line[stamp_end] != ' ') return false;
    const std::size_t pid = skip_spaces(line, stamp_end);
    const std::size_t pid_end = skip_while(line, pid, is_digit);
    if (pid_end == pid || pid_end >= line.size() || line[pid_end] != '-') return false;
    const std::size_t tid_end = skip_while(line, pid_end + 1, is_digit);
    if (tid_end == pid_end + 1 || tid_end >= line.size()) return false;
    std::size_t pos = tid_end;
    std::string_view package;
    if (line[pos] == '/') {
        const std::size_t end = line.find(' ', pos);
        if (end == NPOS) return false;
        package = line.substr(pos + 1, end - pos - 1);
        pos = end;
    }
    pos = skip_spaces(line, pos);
    if (!starts_with_letter(line.substr(pos), '/')) return false;
    std::size_t separator = 0;
    const std::size_t tag_end = studio_tag_end(line, pos + 2, ends_at_colon, separator);
    if (tag_end == NPOS) return false;
    record.format = LogFormat::StudioLegacy;
    record.letter = line[pos];
    record.pid = line.substr(pid, pid_end - pid);
    record.tid = line.substr(pid_end + 1, tid_end - pid_end - 1);
    record.package = package == "?" ? std::string_view() : package;
    record.tag = strip_unicode_space(line.substr(pos + 2, tag_end - pos - 2));
    record.message = message_from(line, tag_end + separator);
    return true;
}

}  // namespace

bool parse_pasted_line(std::string_view line, LogRecord& record, bool ends_at_colon) {
    const auto attempt = [&](bool (*parse)(std::string_view, LogRecord&, bool)) {
        if (parse(line, record, ends_at_colon)) return true;
        record = LogRecord{};  // what the failed attempt left
        return false;
    };
    if (is_digit(line[0])) {
        return attempt(parse_studio_legacy) || attempt(parse_eclipse_line) || attempt(parse_time_with_uid) ||
               attempt(parse_seconds_stamped);
    }
    return attempt(parse_brief_with_uid) || attempt(parse_process_line) || attempt(parse_tag_line);
}

std::string_view without_logcat_colour(std::string_view line) {
    constexpr std::string_view RESET = "\x1b[0m";
    if (!line.starts_with("\x1b[")) return line;
    std::size_t end = 2;
    while (end < line.size() && (is_digit(line[end]) || line[end] == ';')) ++end;
    if (end >= line.size() || line[end] != 'm') return line;
    line.remove_prefix(end + 1);
    if (line.ends_with(RESET)) line.remove_suffix(RESET.size());
    return line;
}

}  // namespace droidtail
