#include "input/log_format.h"

#include <bit>
#include <cstdint>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "input/log_format_parts.h"
#include "input/pasted_formats.h"
#include "utils/text.h"

namespace droidtail {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_capital(char c) { return c >= 'A' && c <= 'Z'; }

/// A uid column holds a number or a user name (system, u0_a123, root).
bool is_uid_char(char c) { return is_digit(c) || is_capital(c) || (c >= 'a' && c <= 'z') || c == '_'; }

/// True when `count` digits stand at `pos`.
bool digits_at(std::string_view line, std::size_t pos, std::size_t count) {
    if (line.size() < pos + count) return false;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (!is_digit(line[i])) return false;
    }
    return true;
}

std::size_t skip_spaces(std::string_view line, std::size_t pos) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    return pos;
}

std::size_t skip_digits(std::string_view line, std::size_t pos) {
    while (pos < line.size() && is_digit(line[pos])) ++pos;
    return pos;
}

#if defined(__SSE2__)
__m128i load16(const char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

/// Bit i set where byte i of `block` is `c`.
std::uint32_t byte_mask(__m128i block, char c) {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(c))));
}

/// Bit i set where byte i of `block` is a digit.
std::uint32_t digit_mask(__m128i block) {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpgt_epi8(block, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(block, _mm_set1_epi8('9' + 1)))));
}
#endif

/// The first '(' at or after `from`, as `line.find('(', from)`: found inline in
/// sixteen bytes where the line holds them, since nearly every brief tag ends there.
[[gnu::always_inline]] inline std::size_t find_open_paren(std::string_view line, std::size_t from) {
#if defined(__SSE2__)
    if (line.size() >= from + 16) {
        const std::uint32_t open = byte_mask(load16(line.data() + from), '(');
        if (open != 0) return from + static_cast<std::size_t>(std::countr_zero(open));
        from += 16;
    }
#endif
    return line.find('(', from);
}

/// Where the digits after the spaces at `pos` begin and end (logcat pads a
/// PID): read from sixteen bytes at once where they end within them.
[[gnu::always_inline]] inline std::pair<std::size_t, std::size_t> padded_digits_at(std::string_view line,
                                                                                   std::size_t pos) {
#if defined(__SSE2__)
    if (line.size() >= pos + 16) {
        const __m128i block = load16(line.data() + pos);
        const std::uint32_t space = byte_mask(block, ' ');
        const std::uint32_t digit = digit_mask(block);
        const auto begin = static_cast<std::size_t>(std::countr_zero(~space));
        const auto end = begin + static_cast<std::size_t>(std::countr_zero(~(digit >> begin)));
        if (end < 16) return {pos + begin, pos + end};
    }
#endif
    pos = skip_spaces(line, pos);
    return {pos, skip_digits(line, pos)};
}

/// The brief grammar ^([A-Z])/(.+?)\( *(\d+)\): at the start of the line (the
/// message is the whole rest), into `record`'s letter, tag, PID and message.
/// Walked by hand: this runs on every line, and the lazy tag costs a pattern
/// engine a backtrack per character. The tag is the shortest run of at least one
/// character that the "( PID): " shape follows. Always inline: the call alone
/// costs a brief line a good part of its parsing (bench/RESULTS.md).
[[gnu::always_inline]] inline bool parse_brief(std::string_view line, LogRecord& record, bool ends_at_colon) {
    const std::size_t size = line.size();
    if (size < 2 || line[0] < 'A' || line[0] > 'Z' || line[1] != '/') return false;
    // A '(' at index 2 is the tag's first character; the shape starts at 3 or later.
    for (std::size_t open = find_open_paren(line, 3); open != std::string_view::npos;
         open = find_open_paren(line, open + 1)) {
        const auto [digits, pos] = padded_digits_at(line, open + 1);
        // "): " tested byte by byte: a compare call costs more than the three tests.
        // A trimmed line of an empty message ends at the colon, where such lines are taken.
        if (pos == digits || size - pos < 2 || line[pos] != ')' || line[pos + 1] != ':' ||
            (size - pos > 2 ? line[pos + 2] != ' ' : !ends_at_colon)) {
            continue;
        }
        record.letter = line[0];
        record.tag = strip_unicode_space(std::string_view(line.data() + 2, open - 2));  // no range check to pay
        record.pid = line.substr(digits, pos - digits);
        record.message = size - pos > 2 ? line.substr(pos + 3) : std::string_view();
        return true;
    }
    return false;
}

/// Whether "MM-DD HH:MM:SS.f" (the fraction's first digit) stands at `pos`:
/// every digit is required where logcat writes one. Sixteen bytes tested at
/// once where the line holds them: every threadtime line pays for this test.
[[gnu::always_inline]] inline bool stamp_shape_at(std::string_view line, std::size_t pos) {
    constexpr std::string_view SHAPE = "00-00 00:00:00.0";
    if (line.size() < pos + SHAPE.size()) return false;
#if defined(__SSE2__)
    const __m128i block = load16(line.data() + pos);
    const std::uint32_t digit = digit_mask(block);
    const auto same = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, load16(SHAPE.data()))));
    constexpr std::uint32_t DIGITS = 0b1011011011011011;  // the '0's of SHAPE, from its first byte
    constexpr std::uint32_t MARKS = 0b0100100100100100;   // its '-', ' ', ':', ':' and '.'
    return (digit & DIGITS) == DIGITS && (same & MARKS) == MARKS;
#else
    for (std::size_t i = 0; i < SHAPE.size(); ++i) {
        const char c = line[pos + i];
        if (SHAPE[i] == '0' ? !is_digit(c) : c != SHAPE[i]) return false;
    }
    return true;
#endif
}

/// The stamp that starts a time or threadtime line: "MM-DD" or "YYYY-MM-DD", a
/// space, "HH:MM:SS" and a fraction of 3, 6 or 9 digits, then an optional zone
/// " +hhmm". Fills date, time and zone; returns the position after the stamp,
/// or npos. Every digit is required where logcat writes one, so a dump line that
/// merely begins with a date ("12-09 06:02:21:502 AudioService()") is no stamp.
/// Always inline: called out of line, it costs a threadtime line a part of its parsing that shows (bench/RESULTS.md).
[[gnu::always_inline]] inline std::size_t parse_stamp(std::string_view line, LogRecord& record) {
    std::size_t pos = 0;
    if (line.size() > 4 && line[4] == '-') {
        if (!digits_at(line, 0, 4)) return std::string_view::npos;
        pos = 5;
    }
    if (!stamp_shape_at(line, pos)) return std::string_view::npos;
    record.date = line.substr(0, pos + 5);
    const std::size_t time = pos + 6;
    const std::size_t fraction = time + 9;
    // The fraction's first digit is part of the shape; three digits are the common case.
    const bool milliseconds = line.size() > fraction + 3 && is_digit(line[fraction + 1]) &&
                              is_digit(line[fraction + 2]) && !is_digit(line[fraction + 3]);
    const std::size_t fraction_end = milliseconds ? fraction + 3 : skip_digits(line, fraction + 1);
    const std::size_t digits = fraction_end - fraction;
    if (digits != 3 && digits != 6 && digits != 9) return std::string_view::npos;
    record.time = line.substr(time, fraction_end - time);
    pos = fraction_end;
    if (line.size() >= pos + 6 && line[pos] == ' ' && (line[pos + 1] == '+' || line[pos + 1] == '-') &&
        digits_at(line, pos + 2, 4)) {
        record.zone = line.substr(pos + 1, 5);
        pos += 6;
    }
    return pos;
}

/// Where the PID and TID columns of a threadtime line stand, and its level letter.
struct PidTidColumns {
    std::size_t pid_begin, pid_end, tid_begin, tid_end, level;
};

/// The common threadtime columns " PID TID L " (no uid) read from sixteen bytes
/// at `pos` at once; nullopt when they do not all stand there, for the general
/// walk to settle. logcat pads the PID and TID, which a byte walk pays for.
std::optional<PidTidColumns> find_pid_tid_columns(std::string_view line, std::size_t pos) {
#if defined(__SSE2__)
    if (line.size() < pos + 16) return std::nullopt;
    const __m128i block = load16(line.data() + pos);
    const std::uint32_t space = byte_mask(block, ' ');
    const std::uint32_t digit = digit_mask(block);
    // The end of the run of `bits` that starts at `at` (16 when it runs past the block).
    const auto run_end = [](std::uint32_t bits, std::size_t at) {
        return at + static_cast<std::size_t>(std::countr_zero(~(bits >> at)));
    };
    PidTidColumns found{};
    found.pid_begin = run_end(space, 0);
    if (found.pid_begin >= 16 || !(digit >> found.pid_begin & 1)) return std::nullopt;
    found.pid_end = run_end(digit, found.pid_begin);
    if (found.pid_end >= 16 || !(space >> found.pid_end & 1)) return std::nullopt;
    found.tid_begin = run_end(space, found.pid_end);
    if (found.tid_begin >= 16 || !(digit >> found.tid_begin & 1)) return std::nullopt;
    found.tid_end = run_end(digit, found.tid_begin);
    if (found.tid_end >= 16 || !(space >> found.tid_end & 1)) return std::nullopt;
    found.level = run_end(space, found.tid_end);
    if (found.level >= 15 || !is_capital(line[pos + found.level]) || line[pos + found.level + 1] != ' ') {
        return std::nullopt;
    }
    found.pid_begin += pos;
    found.pid_end += pos;
    found.tid_begin += pos;
    found.tid_end += pos;
    found.level += pos;
    return found;
#else
    (void)line;
    (void)pos;
    return std::nullopt;
#endif
}

/// The first ": " at or after `from`, as `line.find(": ", from)`: sixteen
/// places a step, since it ends every threadtime line's tag.
[[gnu::always_inline]] inline std::size_t find_colon_space(std::string_view line, std::size_t from) {
    std::size_t at = from;
#if defined(__SSE2__)
    const char* data = line.data();
    for (; at + 17 <= line.size(); at += 16) {
        const std::uint32_t colon = byte_mask(load16(data + at), ':');
        const std::uint32_t space = byte_mask(load16(data + at + 1), ' ');
        if ((colon & space) != 0) return at + static_cast<std::size_t>(std::countr_zero(colon & space));
    }
#endif
    return line.find(": ", at);
}

/// logcat's usual threadtime head, "MM-DD HH:MM:SS.mmm PPPPP TTTTT L " (the PID
/// and TID padded to 5), read from two sixteen-byte loads: where the line starts
/// so, its date, time, PID and TID go into `record` and the level letter's place
/// is returned; npos sends the line to the general reading.
[[gnu::always_inline]] inline std::size_t parse_usual_threadtime_head(std::string_view line, LogRecord& record) {
#if defined(__SSE2__)
    constexpr std::size_t LEVEL = 31;
    if (line.size() < LEVEL + 2 || !stamp_shape_at(line, 0)) return std::string_view::npos;
    // Bit i stands for byte 16 + i: two more digits of the fraction, a space, the
    // PID's five bytes, a space, the TID's five, a space. Digits and spaces only,
    // and a digit followed by a space only where a field ends: each field is
    // spaces, then digits to its end.
    const __m128i block = load16(line.data() + 16);
    const std::uint32_t digit = digit_mask(block);
    const std::uint32_t space = byte_mask(block, ' ');
    constexpr std::uint32_t FIELDS = 0x7FFF;
    constexpr std::uint32_t FIELD_ENDS = 1u << 1 | 1u << 7 | 1u << 13;
    if (((digit | space) & FIELDS) != FIELDS || (digit & space >> 1 & FIELDS) != FIELD_ENDS || !(digit & 1) ||
        !is_capital(line[LEVEL]) || line[LEVEL + 1] != ' ') {
        return std::string_view::npos;
    }
    const std::uint32_t starts = digit & space << 1;  // the PID's first digit and the TID's
    const auto pid = 16 + static_cast<std::size_t>(std::countr_zero(starts));
    const auto tid = 16 + static_cast<std::size_t>(std::countr_zero(starts & (starts - 1)));
    const char* data = line.data();
    record.date = std::string_view(data, 5);
    record.time = std::string_view(data + 6, 12);
    record.pid = std::string_view(data + pid, 24 - pid);
    record.tid = std::string_view(data + tid, 30 - tid);
    return LEVEL;
#else
    (void)line;
    (void)record;
    return std::string_view::npos;
#endif
}

/// The columns from `pos` to a threadtime line's level letter, "[UID] PID TID",
/// into `record`: the level letter's place, or npos when they are not there.
std::size_t parse_threadtime_columns(std::string_view line, std::size_t pos, LogRecord& record) {
    if (const auto found = find_pid_tid_columns(line, pos)) {
        record.pid = line.substr(found->pid_begin, found->pid_end - found->pid_begin);
        record.tid = line.substr(found->tid_begin, found->tid_end - found->tid_begin);
        return found->level;
    }
    std::string_view columns[3];
    std::size_t count = 0;
    pos = skip_spaces(line, pos);
    while (true) {
        if (pos + 1 < line.size() && is_capital(line[pos]) && line[pos + 1] == ' ' && count >= 2) break;
        if (count == 3) return std::string_view::npos;
        const std::size_t begin = pos;
        if (count == 0) {
            while (pos < line.size() && is_uid_char(line[pos])) ++pos;
        } else {
            pos = skip_digits(line, pos);
        }
        if (pos == begin || pos >= line.size() || line[pos] != ' ') return std::string_view::npos;
        columns[count++] = line.substr(begin, pos - begin);
        pos = skip_spaces(line, pos);
    }
    // The sixteen-byte read found digits only; the walk may have taken a uid's name.
    if (skip_digits(columns[count - 2], 0) != columns[count - 2].size()) return std::string_view::npos;
    record.pid = columns[count - 2];
    record.tid = columns[count - 1];
    if (count == 3) record.uid = columns[0];
    return pos;
}

/// The rest of a threadtime line from its level letter at `level`: " TAG: message".
[[gnu::always_inline]] inline bool parse_threadtime_tag(std::string_view line, std::size_t level, LogRecord& record,
                                                        bool ends_at_colon) {
    const std::size_t tag = level + 2;
    std::size_t colon = find_colon_space(line, tag);
    // A trimmed line of an empty message ends at the colon, where such lines are taken.
    if (colon == std::string_view::npos && ends_at_colon && line.size() > tag && line.back() == ':') {
        colon = line.size() - 1;
    }
    if (colon == std::string_view::npos) return false;
    record.format = LogFormat::Threadtime;
    record.letter = line[level];
    record.tag = strip_unicode_space(std::string_view(line.data() + tag, colon - tag));
    // Built in place: substr's range check is a call here, and the test above settles it.
    record.message = colon + 2 <= line.size() ? std::string_view(line.data() + colon + 2, line.size() - colon - 2)
                                              : std::string_view();
    return true;
}

/// What follows a stamp that ends at `pos` (npos: no stamp): " L/TAG( PID):
/// message" (time) or " [UID] PID TID L TAG: message" (threadtime).
[[gnu::always_inline]] inline bool parse_after_stamp(std::string_view line, std::size_t pos, LogRecord& record,
                                                     bool ends_at_colon) {
    if (pos == std::string_view::npos || pos >= line.size() || line[pos] != ' ') return false;
    ++pos;
    if (pos + 1 < line.size() && line[pos + 1] == '/') {
        record.format = LogFormat::Time;
        return parse_brief(line.substr(pos), record, ends_at_colon);
    }
    const std::size_t level = parse_threadtime_columns(line, pos, record);
    if (level == std::string_view::npos) return false;
    return parse_threadtime_tag(line, level, record, ends_at_colon);
}

/// A line that starts with a digit: "STAMP L/TAG( PID): message" (time) or
/// "STAMP [UID] PID TID L TAG: message" (threadtime, the tag padded to 8 and
/// ended by the first ": "), into `record`.
bool parse_stamped(std::string_view line, LogRecord& record, bool ends_at_colon) {
    std::size_t level = parse_usual_threadtime_head(line, record);
    if (level == std::string_view::npos) {
        std::size_t pos = parse_stamp(line, record);
        if (pos == std::string_view::npos || pos >= line.size() || line[pos] != ' ') return false;
        ++pos;
        if (pos + 1 < line.size() && line[pos + 1] == '/') {
            record.format = LogFormat::Time;
            return parse_brief(line.substr(pos), record, ends_at_colon);
        }
        level = parse_threadtime_columns(line, pos, record);
        if (level == std::string_view::npos) return false;
    }
    return parse_threadtime_tag(line, level, record, ends_at_colon);
}

/// The link labels Android Studio appends to the first line of a message that
/// holds a stack trace: its own text, never the app's.
constexpr std::string_view STUDIO_LABELS[] = {" (Ask Gemini)", " (Fix with AI)"};

std::string_view without_studio_label(std::string_view message) {
    for (const std::string_view label : STUDIO_LABELS) {
        if (message.ends_with(label)) return message.substr(0, message.size() - label.size());
    }
    return message;
}

/// Where the tag, package and level of a Studio Standard line stand.
struct StudioColumns {
    std::size_t tag_begin, tag_end, package_begin, package_end, level;
};

/// Whether the level letter stands at `level`, ending the line (an empty message,
/// trimmed, where such lines are taken) or followed by two spaces.
bool studio_level_at(std::string_view line, std::size_t level, bool ends_at_colon) {
    if (level >= line.size() || !is_capital(line[level]) || line[level - 1] != ' ') return false;
    if (level + 1 == line.size()) return ends_at_colon;
    return line.size() >= level + 3 && line[level + 1] == ' ' && line[level + 2] == ' ';
}

/// The columns as Android Studio pads them, from `stamp_end` (the space after
/// the stamp): the tag in 23 from +13, the package in 36 from +37, the level at +74.
/// A tag may hold spaces there; the package never does.
std::optional<StudioColumns> studio_fixed_columns(std::string_view line, std::size_t stamp_end, std::size_t tid_end,
                                                  bool ends_at_colon) {
    const std::size_t tag = stamp_end + 13;
    const std::size_t package = stamp_end + 37;
    const std::size_t level = stamp_end + 74;
    if (!studio_level_at(line, level, ends_at_colon) || tid_end >= tag || skip_spaces(line, tid_end) < tag ||
        line[tag + 23] != ' ') {
        return std::nullopt;
    }
    const std::string_view name = strip_unicode_space(line.substr(package, level - 1 - package));
    if (name.empty() || name.find(' ') != std::string_view::npos) return std::nullopt;
    const auto begin = static_cast<std::size_t>(name.data() - line.data());
    return StudioColumns{tag, tag + 23, begin, begin + name.size(), level};
}

/// The columns of a line whose fields overflow their widths (a tag longer than
/// 23, as an export's lines carry them whole): the first " L  " after a word
/// ends the package, the word before it.
std::optional<StudioColumns> studio_walked_columns(std::string_view line, std::size_t tid_end, bool ends_at_colon) {
    const std::size_t tag = skip_spaces(line, tid_end);
    for (std::size_t space = line.find(' ', tag); space != std::string_view::npos; space = line.find(' ', space + 1)) {
        if (!studio_level_at(line, space + 1, ends_at_colon)) continue;
        std::size_t end = space;
        while (end > tag && line[end - 1] == ' ') --end;
        if (end == tag) return std::nullopt;
        std::size_t begin = end;
        while (begin > tag && line[begin - 1] != ' ') --begin;
        return StudioColumns{tag, begin, begin, end, space + 1};
    }
    return std::nullopt;
}

/// A line of Android Studio's Standard view: "YYYY-MM-DD HH:MM:SS.mmm PID-TID
/// TAG PACKAGE L  message" (an export's lines carry a zone after the time).
bool parse_studio_standard(std::string_view line, LogRecord& record, bool ends_at_colon) {
    const std::size_t stamp_end = parse_stamp(line, record);
    if (stamp_end == std::string_view::npos || stamp_end >= line.size() || line[stamp_end] != ' ') return false;
    const std::size_t pid = skip_spaces(line, stamp_end);
    const std::size_t pid_end = skip_digits(line, pid);
    if (pid_end == pid || pid_end >= line.size() || line[pid_end] != '-') return false;
    const std::size_t tid = pid_end + 1;
    const std::size_t tid_end = skip_digits(line, tid);
    if (tid_end == tid || tid_end >= line.size() || line[tid_end] != ' ') return false;
    auto columns = studio_fixed_columns(line, stamp_end, tid_end, ends_at_colon);
    if (!columns) columns = studio_walked_columns(line, tid_end, ends_at_colon);
    if (!columns) return false;
    record.format = LogFormat::StudioStandard;
    record.letter = line[columns->level];
    record.pid = line.substr(pid, pid_end - pid);
    record.tid = line.substr(tid, tid_end - tid);
    record.tag = strip_unicode_space(line.substr(columns->tag_begin, columns->tag_end - columns->tag_begin));
    record.package = line.substr(columns->package_begin, columns->package_end - columns->package_begin);
    record.message = columns->level + 3 <= line.size() ? line.substr(columns->level + 3) : std::string_view();
    // An export's line (it has a zone) holds the message as logged; a copied one may carry a label.
    if (record.zone.empty()) record.message = without_studio_label(record.message);
    return true;
}

/// A line of Android Studio's Compact view: "HH:MM:SS.mmm  L  message", no PID, tag or package.
bool parse_studio_compact(std::string_view line, LogRecord& record, bool ends_at_colon) {
    constexpr std::string_view SHAPE = "00:00:00.000  ";
    if (line.size() < SHAPE.size() + 1) return false;
    for (std::size_t i = 0; i < SHAPE.size(); ++i) {
        if (SHAPE[i] == '0' ? !is_digit(line[i]) : line[i] != SHAPE[i]) return false;
    }
    if (!studio_level_at(line, SHAPE.size(), ends_at_colon)) return false;
    record.format = LogFormat::StudioCompact;
    record.time = line.substr(0, 12);
    record.letter = line[SHAPE.size()];
    record.message =
        line.size() > SHAPE.size() + 3 ? without_studio_label(line.substr(SHAPE.size() + 3)) : std::string_view();
    return true;
}

/// Android Studio's own layouts and the shapes pasted logs take, tried once
/// the logcat formats read on every line have failed: they cost those lines nothing.
[[gnu::cold, gnu::noinline]] bool parse_other_layouts(std::string_view line, LogRecord& record, bool ends_at_colon) {
    record = LogRecord{};  // what the logcat formats' attempt left
    if (line.empty()) return false;
    if (is_digit(line[0])) {
        if (line.size() > 2 && line[2] == ':') return parse_studio_compact(line, record, ends_at_colon);
        if (parse_studio_standard(line, record, ends_at_colon)) return true;
        record = LogRecord{};
    }
    return parse_pasted_line(line, record, ends_at_colon);
}

}  // namespace

namespace log_parts {

std::size_t read_stamp(std::string_view line, LogRecord& record) { return parse_stamp(line, record); }

bool read_after_stamp(std::string_view line, std::size_t pos, LogRecord& record, bool ends_at_colon) {
    return parse_after_stamp(line, pos, record, ends_at_colon);
}

bool read_brief(std::string_view line, LogRecord& record, bool ends_at_colon) {
    return parse_brief(line, record, ends_at_colon);
}

}  // namespace log_parts

std::optional<LogRecord> parse_log_line(std::string_view line, bool empty_messages) {
    // The first byte chooses the format, so a brief line pays for nothing else.
    // The record is built in place: copying it costs a threadtime line more
    // than its parsing.
    std::optional<LogRecord> record(std::in_place);
    const bool parsed =
        !line.empty() && is_digit(line[0])
            ? parse_stamped(line, *record, empty_messages) || parse_other_layouts(line, *record, empty_messages)
            : parse_brief(line, *record, empty_messages) || parse_other_layouts(line, *record, empty_messages);
    if (parsed) {
        // A letter outside the six still shows the line: A (assert, on some devices)
        // ranks as Fatal, any other as Verbose; the badge keeps the letter given.
        record->level =
            log_level_from_letter(record->letter).value_or(record->letter == 'A' ? LogLevel::Fatal : LogLevel::Verbose);
    } else {
        record.reset();
    }
    return record;  // one object returned on every path, so it is never copied
}

void append_time_column(std::string& out, const LogRecord& record) {
    const auto width = static_cast<std::size_t>(TIME_COLUMN_WIDTH);
    if (record.time.size() >= width) {
        out += record.time.substr(0, width);
    } else {
        out.append(width, ' ');
    }
}

void append_brief_line(std::string& out, const LogRecord& record) {
    out += record.letter;
    out += '/';
    out += record.tag;
    if (record.tag.size() < 8) out.append(8 - record.tag.size(), ' ');
    out += '(';
    if (record.pid.size() < 5) out.append(5 - record.pid.size(), ' ');
    out += record.pid;
    out += "): ";
    out += record.message;
}

std::string_view brief_form(std::string_view line, const LogRecord& record, std::string& scratch) {
    switch (record.format) {
        case LogFormat::Brief: return line;
        case LogFormat::Time: {
            // The brief text follows the stamp and one space, as logcat wrote it.
            const std::string_view stamp_end = record.zone.empty() ? record.time : record.zone;
            const auto start = static_cast<std::size_t>(stamp_end.data() + stamp_end.size() - line.data()) + 1;
            return line.substr(start);
        }
        case LogFormat::Threadtime:
        case LogFormat::StudioStandard:
        case LogFormat::StudioCompact:
        case LogFormat::StudioLegacy:
        case LogFormat::Tag:
        case LogFormat::Process:
        case LogFormat::Eclipse: break;
    }
    scratch.clear();
    append_brief_line(scratch, record);
    return scratch;
}

}  // namespace droidtail
