// Parses every line of the input as the read loop gives it (decoded with
// U+FFFD, trimmed) in any format, and checks each record: every field lies
// inside the line, in the order the format writes them, with the shape the
// format gives it; and the record read back from its brief form (a brief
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

/// Whether `record` is in one of the layouts of pasted logs (tag, process,
/// thread, Eclipse, Studio before 2022, a stamp in seconds, a brief line with a
/// uid): these get the checks every record gets, the others the full ones.
bool is_pasted_layout(const LogRecord& record) {
    switch (record.format) {
        case LogFormat::Tag:
        case LogFormat::Process:
        case LogFormat::Eclipse:
        case LogFormat::StudioLegacy: return true;
        case LogFormat::Brief: return !record.uid.empty();
        case LogFormat::Time:
        case LogFormat::Threadtime: return record.date.empty();
        case LogFormat::StudioStandard:
        case LogFormat::StudioCompact: break;
    }
    return false;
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
    if (is_pasted_layout(record)) {
        require(is_digits(record.pid) && is_digits(record.tid), "the PID or TID is not a number", line);
        require(strip_unicode_space(record.tag) == record.tag, "the tag keeps white space at an end", line);
        require(record.format == LogFormat::Tag || !record.pid.empty(), "a record without its PID", line);
        return;
    }
    const bool compact = record.format == LogFormat::StudioCompact;
    const bool studio = compact || record.format == LogFormat::StudioStandard;
    require(compact ? record.pid.empty() : !record.pid.empty() && is_digits(record.pid), "the PID is not a number",
            line);
    require(strip_unicode_space(record.tag) == record.tag, "the tag keeps white space at an end", line);
    // Android Studio's link label after a copied message is not the message's.
    const std::string_view after_message =
        record.message.empty()
            ? std::string_view()
            : line.substr(static_cast<std::size_t>(record.message.data() - line.data()) + record.message.size());
    require(after_message.empty() || (studio && record.zone.empty() &&
                                      (after_message == " (Ask Gemini)" || after_message == " (Fix with AI)")),
            "the message does not run to the end of the line", line);

    const bool stamped = record.format != LogFormat::Brief;
    require(stamped == !record.time.empty() && (stamped && !compact) == !record.date.empty(),
            "a stamp's date and time are there exactly when the format has them", line);
    require(stamped || record.zone.empty(), "a brief record has a zone", line);
    require(
        (record.format == LogFormat::Threadtime || record.format == LogFormat::StudioStandard) == !record.tid.empty(),
        "a TID is there exactly in a threadtime or Studio Standard record", line);
    require((record.format == LogFormat::StudioStandard) == !record.package.empty(),
            "a package is there exactly in a Studio Standard record", line);
    require(record.format == LogFormat::Threadtime || record.uid.empty(), "a UID outside threadtime", line);
    require(is_digits(record.tid), "the TID is not a number", line);
    if (stamped) {
        require(compact || has_shape(record.date, "00-00") || has_shape(record.date, "0000-00-00"), "a malformed date",
                line);
        require(has_shape(record.time, "00:00:00.000") || has_shape(record.time, "00:00:00.000000") ||
                    has_shape(record.time, "00:00:00.000000000"),
                "a malformed time", line);
        require(record.zone.empty() || has_shape(record.zone.substr(1), "0000"), "a malformed zone", line);
        require(record.zone.empty() || record.zone[0] == '+' || record.zone[0] == '-', "a zone without its sign", line);
    }

    // The fields in the order the format writes them, none overlapping another.
    const std::string_view ordered_time[] = {record.date, record.time, record.zone,
                                             record.tag,  record.pid,  record.message};
    const std::string_view ordered_threadtime[] = {record.date, record.time, record.zone, record.uid,
                                                   record.pid,  record.tid,  record.tag,  record.message};
    const std::string_view ordered_studio[] = {record.date, record.time, record.zone,    record.pid,
                                               record.tid,  record.tag,  record.package, record.message};
    const std::span<const std::string_view> ordered = record.format == LogFormat::Threadtime
                                                          ? std::span<const std::string_view>(ordered_threadtime)
                                                      : studio ? std::span<const std::string_view>(ordered_studio)
                                                               : std::span<const std::string_view>(ordered_time);
    const char* end = line.data();
    for (const std::string_view field : ordered) {
        if (field.empty()) continue;
        require(std::less_equal<const char*>()(end, field.data()), "fields overlap or stand out of order", line);
        end = field.data() + field.size();
    }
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
        const bool ambiguous =
            ambiguous_in_brief(record->tag) || (free_tag && record->tag.find("):") != std::string_view::npos);
        if ((record->format != LogFormat::Threadtime && !free_tag) || !ambiguous) {
            check_reads_back(brief_form(line, *record, scratch), *record, "the brief form reads back otherwise", line);
        }
        if (ambiguous) continue;
        rewritten.clear();
        append_brief_line(rewritten, *record);
        check_reads_back(rewritten, *record, "append_brief_line reads back otherwise", line);
    }
    return 0;
}
