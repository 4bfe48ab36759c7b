// Parses every line of the input as the read loop gives it (decoded with
// U+FFFD, trimmed) in any format, and checks each record: every field lies
// inside the line, in the order the format writes them, with the shape the
// format gives it (for the layouts of pasted logs, what stands between them
// and where the message ends too); and the record read back from its brief form (a brief
// line's own text, the brief part of a time line, a threadtime record
// rewritten) and from append_brief_line is the same record.
//
// Input: log lines, split at "\n".

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "input/log_format.h"
#include "model/log_level.h"
#include "model/log_record.h"
#include "utils/text.h"

namespace droidtail::fuzz {
namespace {

bool is_digits(std::string_view text) {
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

/// Digits where `shape` has '0', the same byte elsewhere.
bool has_shape(std::string_view text, std::string_view shape) {
    if (text.size() != shape.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (shape[i] == '0' ? text[i] < '0' || text[i] > '9' : text[i] != shape[i]) return false;
    }
    return true;
}

bool inside(std::string_view field, std::string_view line) {
    const std::less_equal<const char*> at_or_before;
    return at_or_before(line.data(), field.data()) &&
           at_or_before(field.data() + field.size(), line.data() + line.size());
}

/// "SECONDS.FRACTION", 3, 6 or 9 digits after the point: logcat's epoch and monotonic stamps.
bool is_seconds_time(std::string_view time) {
    const std::size_t point = time.find('.');
    if (point == 0 || point == std::string_view::npos) return false;
    const std::size_t fraction = time.size() - point - 1;
    return is_digits(time.substr(0, point)) && is_digits(time.substr(point + 1)) &&
           (fraction == 3 || fraction == 6 || fraction == 9);
}

/// A uid column: a number or a user's name.
bool is_uid_text(std::string_view uid) {
    for (char c : uid) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_')) return false;
    }
    return true;
}

bool is_spaces(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }
/// White space alone: what stripping a tag leaves beside it.
bool is_blank(std::string_view text) { return strip_unicode_space(text).empty(); }

/// The bytes between the end of `before` and the start of `after` (in order).
std::string_view gap(std::string_view before, std::string_view after) {
    const char* begin = before.data() + before.size();
    return std::string_view(begin, static_cast<std::size_t>(after.data() - begin));
}

/// Whether `text` is `head`, then ASCII spaces.
bool is_then_spaces(std::string_view text, std::string_view head) {
    return text.starts_with(head) && is_spaces(text.substr(head.size()));
}

/// Whether `text` is white space, then `tail`.
bool is_blank_then(std::string_view text, std::string_view tail) {
    return text.ends_with(tail) && is_blank(text.substr(0, text.size() - tail.size()));
}

/// Whether `text` is "L" `mark` (the record's level letter), then white space: what comes before a tag.
bool is_letter_then_blank(std::string_view text, char letter, char mark) {
    return text.size() >= 2 && text[0] == letter && text[1] == mark && is_blank(text.substr(2));
}

/// The end of the stamp: its zone, else its time.
std::string_view stamp_end(const LogRecord& record) { return record.zone.empty() ? record.time : record.zone; }

/// Where a record's tag stands: the tag, or for an empty one (white space
/// alone, stripped) a place `offset` bytes after `before`'s end, which the gaps around it then read.
std::string_view tag_place(const LogRecord& record, std::string_view line, std::string_view before,
                           std::size_t offset) {
    if (!record.tag.empty()) return record.tag;
    return line.substr(static_cast<std::size_t>(before.data() + before.size() - line.data()) + offset, 0);
}

/// Whether `text` is white space, "(" and ASCII spaces: what stands between a brief tag and its IDs.
bool is_brief_open(std::string_view text) {
    const std::size_t open = text.rfind('(');
    return open != std::string_view::npos && is_blank(text.substr(0, open)) && is_spaces(text.substr(open + 1));
}

/// The rules of the layouts that pasted logs take (logcat's tag, process and
/// thread, a brief or time line with a uid, a stamp in seconds, Eclipse's DDMS copy,
/// Android Studio before 2022): for each, the fields it has, what stands
/// between them and where the message ends.
void check_pasted_layout(std::string_view line, const LogRecord& record) {
    const std::string_view start = line.substr(0, 0);
    switch (record.format) {
        case LogFormat::Tag: {
            // "L/TAG: message": the tag ends at the line's first ": " after it starts, and holds no '('.
            require(!record.tag.empty() && record.tag.find('(') == std::string_view::npos && !record.message.empty(),
                    "a tag line has no tag, a tag with a bracket or no message", line);
            require(is_letter_then_blank(gap(start, record.tag), record.letter, '/') &&
                        is_blank_then(gap(record.tag, record.message), ": ") &&
                        line.find(": ", 3) == static_cast<std::size_t>(record.message.data() - line.data()) - 2,
                    "a tag line is not \"L/TAG: message\"", line);
            return;
        }
        case LogFormat::Brief: {
            // "L/TAG(UID: PID): message".
            const std::string_view tag = tag_place(record, line, start, 2);
            require(is_letter_then_blank(gap(start, tag), record.letter, '/') && is_brief_open(gap(tag, record.uid)) &&
                        is_then_spaces(gap(record.uid, record.pid), ":") && gap(record.pid, record.message) == "): ",
                    "a brief line with a uid is not \"L/TAG(UID: PID): message\"", line);
            return;
        }
        case LogFormat::Process: {
            const std::string_view first_id = record.uid.empty() ? record.pid : record.uid;
            require(is_then_spaces(gap(start, first_id), std::string{record.letter, '('}),
                    "a process or thread line does not start \"L( \"", line);
            if (!record.uid.empty()) {
                require(is_then_spaces(gap(record.uid, record.pid), ":"), "a uid is not followed by \":\"", line);
            }
            // The message starts after ") "; it may be empty before a tag.
            const std::string_view last_id = record.tid.empty() ? record.pid : record.tid;
            const char* message = last_id.data() + last_id.size() + 2;
            require(gap(last_id, line.substr(static_cast<std::size_t>(message - line.data()), 0)) == ") ",
                    "the IDs are not closed by \") \"", line);
            require(record.message.empty() || record.message.data() == message, "the message does not follow the IDs",
                    line);
            const auto message_end = static_cast<std::size_t>(message - line.data()) + record.message.size();
            const std::string_view after = line.substr(message_end);
            if (!record.tid.empty()) {
                // "L( PID: TID) message": no tag, no uid, the message to the line's end. A
                // message that ends in "  (x)" is the process layout's, with a uid.
                require(record.tag.empty() && record.uid.empty() && is_then_spaces(gap(record.pid, record.tid), ":"),
                        "a thread line is not \"L( PID: TID) message\"", line);
                require(
                    after.empty() && !(line.ends_with(")") && record.message.rfind("  (") != std::string_view::npos),
                    "a thread line's message does not run to the end of the line", line);
                return;
            }
            // "L( [UID:] PID) message  (TAG)": the message ends at the line's last "  (".
            require(after.starts_with("  (") && after.ends_with(")") &&
                        after.find("  (", 1) == std::string_view::npos &&
                        strip_unicode_space(after.substr(3, after.size() - 4)) == record.tag,
                    "a process line's message does not end at its last \"  (TAG)\"", line);
            return;
        }
        case LogFormat::Time:
        case LogFormat::Threadtime: {
            // A stamp in seconds, then a time or threadtime line's rest; or a time line with a uid.
            if (record.date.empty()) {
                require(record.time.data() == line.data() && record.zone.empty() && is_seconds_time(record.time),
                        "a stamp in seconds is not \"SECONDS.FRACTION\" at the line's start", line);
            }
            if (record.format == LogFormat::Time) {
                // " L/TAG( [UID:] PID): message" after the stamp.
                const std::string_view tag = tag_place(record, line, stamp_end(record), 3);
                const std::string_view first_id = record.uid.empty() ? record.pid : record.uid;
                require(gap(stamp_end(record), tag).starts_with(" ") &&
                            is_letter_then_blank(gap(stamp_end(record), tag).substr(1), record.letter, '/') &&
                            is_brief_open(gap(tag, first_id)) &&
                            (record.uid.empty() || is_then_spaces(gap(record.uid, record.pid), ":")) &&
                            gap(record.pid, record.message) == "): ",
                        "a time line's rest is not \" L/TAG( [UID:] PID): message\"", line);
            } else {
                const std::string_view first_id = record.uid.empty() ? record.pid : record.uid;
                require(is_then_spaces(gap(record.time, first_id), " ") &&
                            is_then_spaces(gap(record.pid, record.tid), " ") &&
                            (record.uid.empty() || is_then_spaces(gap(record.uid, record.pid), " ")),
                        "a threadtime line's columns are not apart by spaces", line);
            }
            return;
        }
        case LogFormat::Eclipse: {
            // "STAMP: L/TAG(PID): message".
            require(record.date.data() == line.data(), "an Eclipse line does not start with its date", line);
            const std::string_view tag = tag_place(record, line, stamp_end(record), 4);
            const std::string_view to_tag = gap(stamp_end(record), tag);
            require(to_tag.starts_with(": ") && is_letter_then_blank(to_tag.substr(2), record.letter, '/') &&
                        is_brief_open(gap(tag, record.pid)) && gap(record.pid, record.message) == "): ",
                    "an Eclipse line is not \"STAMP: L/TAG(PID): message\"", line);
            return;
        }
        case LogFormat::StudioLegacy: {
            // "STAMP PID-TID[/PACKAGE] L/TAG: message" ("?" for no package; U+FE55 for the colon).
            require(record.date.data() == line.data(), "a Studio line does not start with its date", line);
            require(is_then_spaces(gap(stamp_end(record), record.pid), " ") && gap(record.pid, record.tid) == "-",
                    "a Studio line's PID-TID does not follow its stamp", line);
            const std::string_view ids_end = record.package.empty() ? record.tid : record.package;
            const std::string_view head =
                line.substr(static_cast<std::size_t>(ids_end.data() + ids_end.size() - line.data()));
            std::size_t pos = 0;
            if (!record.package.empty()) {
                require(gap(record.tid, record.package) == "/" && record.package.find(' ') == std::string_view::npos &&
                            head.starts_with(" "),
                        "a Studio line's package is not \"/PACKAGE \" after its TID", line);
            } else if (head.starts_with("/")) {
                pos = head.find(' ');
                require(pos == 1 || (pos == 2 && head[1] == '?'), "a Studio line's package is lost", line);
            }
            pos = head.find_first_not_of(' ', pos);
            require(pos != std::string_view::npos && head.size() > pos + 2 && head[pos] == record.letter &&
                        head[pos + 1] == '/',
                    "a Studio line's level does not follow its PID-TID", line);
            const std::string_view after_mark = head.substr(pos + 2, 0);
            const std::string_view tag = record.tag.empty() ? after_mark : record.tag;
            require(is_blank(gap(after_mark, tag)), "a Studio line's tag does not follow its level", line);
            const std::string_view to_message = gap(tag, record.message);
            require(is_blank_then(to_message, ": ") || is_blank_then(to_message, "\xEF\xB9\x95") ||
                        is_blank_then(to_message, "\xEF\xB9\x95 "),
                    "a Studio line's tag is not ended by \": \"", line);
            return;
        }
        case LogFormat::StudioStandard:
        case LogFormat::StudioCompact: break;
    }
}

/// Checks the fields of `record`, parsed from `line`, and returns nothing: any fault aborts.
void check_fields(std::string_view line, const LogRecord& record) {
    const std::string_view fields[] = {record.tag,  record.pid, record.message, record.time,   record.date,
                                       record.zone, record.tid, record.uid,     record.package};
    for (const std::string_view field : fields) {
        require(field.empty() || inside(field, line), "a field lies outside its line", line);
    }
    require(record.letter >= 'A' && record.letter <= 'Z', "the level letter is no capital", line);
    const LogLevel level =
        log_level_from_letter(record.letter).value_or(record.letter == 'A' ? LogLevel::Fatal : LogLevel::Verbose);
    require(record.level == level, "the level does not follow the letter", line);
    const LogFormat format = record.format;
    const bool compact = format == LogFormat::StudioCompact;
    const bool studio = compact || format == LogFormat::StudioStandard;
    // logcat's tag format and Compact view have no PID; every other layout a number.
    const bool pid_less = compact || format == LogFormat::Tag;
    require(pid_less ? record.pid.empty() : !record.pid.empty() && is_digits(record.pid), "the PID is not a number",
            line);
    require(strip_unicode_space(record.tag) == record.tag, "the tag keeps white space at an end", line);
    // Android Studio's link label after a copied message is not the message's; a
    // process line's tag follows its message.
    const std::string_view after_message =
        record.message.empty()
            ? std::string_view()
            : line.substr(static_cast<std::size_t>(record.message.data() - line.data()) + record.message.size());
    const bool tag_after = format == LogFormat::Process && record.tid.empty();
    require(
        after_message.empty() || tag_after ||
            (studio && record.zone.empty() && (after_message == " (Ask Gemini)" || after_message == " (Fix with AI)")),
        "the message does not run to the end of the line", line);

    // A stamp in seconds stands where a time or threadtime line's date would.
    const bool unstamped = format == LogFormat::Brief || format == LogFormat::Tag || format == LogFormat::Process;
    const bool seconds = (format == LogFormat::Time || format == LogFormat::Threadtime) && record.date.empty();
    require(unstamped == record.time.empty() && (unstamped || compact || seconds) == record.date.empty(),
            "a stamp's date and time are there exactly when the format has them", line);
    require(!record.date.empty() || record.zone.empty(), "a record without a date has a zone", line);
    const bool has_tid = format == LogFormat::Threadtime || format == LogFormat::StudioStandard ||
                         format == LogFormat::StudioLegacy || (format == LogFormat::Process && !record.tid.empty());
    require(has_tid == !record.tid.empty(),
            "a TID is there exactly in a threadtime, thread or Studio record (Standard or before 2022)", line);
    require(format == LogFormat::StudioStandard ? !record.package.empty()
                                                : format == LogFormat::StudioLegacy || record.package.empty(),
            "a package is there exactly in a Studio Standard record, or may be in one before 2022", line);
    require(format == LogFormat::Threadtime || format == LogFormat::Brief || format == LogFormat::Time ||
                (format == LogFormat::Process && record.tid.empty()) || record.uid.empty(),
            "a UID outside threadtime, brief, time and process", line);
    require(is_uid_text(record.uid), "the UID is no number or name", line);
    require(is_digits(record.tid), "the TID is not a number", line);
    if (!unstamped && !seconds) {
        require(compact || has_shape(record.date, "00-00") || has_shape(record.date, "0000-00-00"), "a malformed date",
                line);
        require(has_shape(record.time, "00:00:00.000") || has_shape(record.time, "00:00:00.000000") ||
                    has_shape(record.time, "00:00:00.000000000"),
                "a malformed time", line);
        require(record.zone.empty() || has_shape(record.zone.substr(1), "0000"), "a malformed zone", line);
        require(record.zone.empty() || record.zone[0] == '+' || record.zone[0] == '-', "a zone without its sign", line);
    }

    // The fields in the order the format writes them, none overlapping another.
    const std::string_view ordered_time[] = {record.date, record.time, record.zone,   record.tag,
                                             record.uid,  record.pid,  record.message};
    const std::string_view ordered_threadtime[] = {record.date, record.time, record.zone, record.uid,
                                                   record.pid,  record.tid,  record.tag,  record.message};
    const std::string_view ordered_studio[] = {record.date, record.time, record.zone,    record.pid,
                                               record.tid,  record.tag,  record.package, record.message};
    const std::string_view ordered_legacy[] = {record.date, record.time,    record.zone, record.pid,
                                               record.tid,  record.package, record.tag,  record.message};
    const std::string_view ordered_process[] = {record.uid, record.pid, record.tid, record.message, record.tag};
    std::span<const std::string_view> ordered(ordered_time);
    switch (format) {
        case LogFormat::Threadtime: ordered = ordered_threadtime; break;
        case LogFormat::StudioStandard:
        case LogFormat::StudioCompact: ordered = ordered_studio; break;
        case LogFormat::StudioLegacy: ordered = ordered_legacy; break;
        case LogFormat::Process: ordered = ordered_process; break;
        case LogFormat::Brief:
        case LogFormat::Time:
        case LogFormat::Tag:
        case LogFormat::Eclipse: break;
    }
    const char* end = line.data();
    for (const std::string_view field : ordered) {
        if (field.empty()) continue;
        require(std::less_equal<const char*>()(end, field.data()), "fields overlap or stand out of order", line);
        end = field.data() + field.size();
    }
    const bool pasted = format == LogFormat::Tag || format == LogFormat::Process || format == LogFormat::Eclipse ||
                        format == LogFormat::StudioLegacy || seconds ||
                        ((format == LogFormat::Brief || format == LogFormat::Time) && !record.uid.empty());
    if (pasted) check_pasted_layout(line, record);
}

/// Whether the brief form of a record with `tag` is ambiguous: logcat pads a tag
/// shorter than 8 bytes with spaces, and one that ends in "( N):" (not at its
/// first byte) then reads as the tag before it and the PID N, in logcat's own
/// output too. The start patterns, which read the rewritten line, look only
/// past the message's "Start proc ", so nothing is lost.
bool ambiguous_in_brief(std::string_view tag) {
    if (tag.size() >= 8 || !tag.ends_with("):")) return false;
    std::size_t pos = tag.size() - 2;
    const std::size_t digits_end = pos;
    while (pos > 0 && tag[pos - 1] >= '0' && tag[pos - 1] <= '9') --pos;
    if (pos == digits_end) return false;
    while (pos > 0 && tag[pos - 1] == ' ') --pos;
    return pos > 1 && tag[pos - 1] == '(';
}

/// Checks that `brief`, a brief form of `record`, reads back as the same record.
void check_reads_back(std::string_view brief, const LogRecord& record, std::string_view what, std::string_view line) {
    const auto again = parse_log_line(brief);
    require(again.has_value(), what, line);
    require(again->format == LogFormat::Brief, what, line);
    require(again->letter == record.letter && again->tag == record.tag && again->pid == record.pid &&
                again->message == record.message,
            what, line);
}

}  // namespace
}  // namespace droidtail::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace droidtail;
    using namespace droidtail::fuzz;

    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::string decoded;
    std::string scratch;
    std::string rewritten;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::string_view bytes = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        decoded.clear();
        append_utf8_lossy(decoded, bytes);
        const std::string_view line = strip_unicode_space(decoded);

        const auto record = parse_log_line(line);
        if (!record) continue;
        check_fields(line, *record);
        // Compact view and logcat's tag format have no PID: they have no brief form.
        if (record->format == LogFormat::StudioCompact || record->pid.empty()) continue;
        // A brief or time line's brief form is its own text; a threadtime record's is rewritten.
        // A tag of a layout that ends it at ": " may hold anything, "( N): " too, which a
        // brief line would read as its end.
        const bool free_tag = record->format == LogFormat::StudioStandard ||
                              record->format == LogFormat::StudioLegacy || record->format == LogFormat::Process;
        // An Eclipse copy's brief form is written anew, its PID padded: a tag that held
        // "( N):" before a bracket ("a( 1):( 2): m") then reads as ending there.
        const bool eclipse = record->format == LogFormat::Eclipse;
        const bool ambiguous = ambiguous_in_brief(record->tag) ||
                               ((free_tag || eclipse) && record->tag.find("):") != std::string_view::npos);
        if ((record->format != LogFormat::Threadtime && !free_tag && !eclipse) || !ambiguous) {
            check_reads_back(brief_form(line, *record, scratch), *record, "the brief form reads back otherwise", line);
        }
        if (ambiguous) continue;
        rewritten.clear();
        append_brief_line(rewritten, *record);
        check_reads_back(rewritten, *record, "append_brief_line reads back otherwise", line);
    }
    return 0;
}
