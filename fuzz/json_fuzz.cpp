// Writes records and banners as JSON Lines and reads each back with
// nlohmann-json: one object on one line, with the fields the writer documents,
// in its order, each value the text it was given. The writer takes valid
// UTF-8, so every piece is decoded first, with U+FFFD, as the read loop does.
//
// Input: 1 control byte, then pieces split at NUL: a log line, then the PID,
// package, message and target that the flags ask for.
//   0  bit 0 a banner (else a record); bit 1 the banner is a death; bit 2 a
//      record's PID given (as re-attribution leaves it); bit 3 a package given;
//      bit 4 a message of its own (else the record's); bit 5 a start's target given;
//      bit 6 a record's owner given (the PID it is shown under); bit 7 the record
//      is a continuation
// A line that is no record gives a record with the line as its tag and message;
// as a continuation, one with no record above it (no level, no tag).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "input/log_format.h"
#include "model/log_record.h"
#include "utils/text.h"
#include "view/json_output.h"

namespace droidtail::fuzz {
namespace {

using Json = nlohmann::ordered_json;

/// The next NUL-ended piece of `rest`, decoded.
std::string take_piece(std::string_view& rest) {
    const auto end = rest.find('\0');
    std::string piece = decode_utf8_lossy(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    return piece;
}

/// A PID, TID or UID as the writer gives it: a JSON number where it is digits
/// without a leading zero, else its text.
Json id_value(const std::string& text) {
    const bool number = !text.empty() && text.size() <= 18 &&
                        text.find_first_not_of("0123456789") == std::string::npos &&
                        (text.size() == 1 || text[0] != '0');
    return number ? Json::parse(text) : Json(text);
}

/// Checks that `written` is one line holding one JSON object, equal to `expected`.
void check_reads_back(const std::string& written, const Json& expected) {
    require(!written.empty() && written.back() == '\n', "the object does not end its line", written);
    const std::string_view text(written.data(), written.size() - 1);
    require(text.find_first_of("\r\n") == std::string_view::npos, "the object spans more than one line", written);
    require(is_valid_utf8(written), "the line is not valid UTF-8", written);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const bool c1 = byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        require(byte >= 0x20 && byte != 0x7F && !c1, "a control character is written raw", written);
    }
    Json parsed;
    try {
        parsed = Json::parse(text);
    } catch (const Json::exception& error) {
        fail(error.what(), written);
    }
    require(parsed.is_object(), "the line is not an object", written);
    require(parsed == expected, "the object reads back otherwise (fields, their order or a value)", written);
}

}  // namespace
}  // namespace droidtail::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace droidtail;
    using namespace droidtail::fuzz;

    ByteReader control(data, size);
    const std::uint8_t flags = control.next();
    std::string_view rest = control.rest();
    const std::string line = take_piece(rest);
    const auto optional_piece = [&](bool given) {
        return given ? std::optional<std::string>(take_piece(rest)) : std::nullopt;
    };
    const std::optional<std::string> pid = optional_piece(flags & 4);
    const std::optional<std::string> package = optional_piece(flags & 8);
    const std::optional<std::string> own_message = optional_piece(flags & 16);
    const std::optional<std::string> target = optional_piece(flags & 32);
    const std::optional<std::string> owner = optional_piece(flags & 64);

    std::string written;
    Json expected = Json::object();
    if (flags & 1) {
        const bool death = flags & 2;
        const std::optional<std::string_view> shown_target =
            death || !target ? std::nullopt : std::optional<std::string_view>(*target);
        append_json_banner(written, death ? BannerEvent::Death : BannerEvent::Start, pid.value_or(line),
                           package.value_or(line), shown_target);
        expected["event"] = death ? "death" : "start";
        expected["pid"] = id_value(pid.value_or(line));
        expected["package"] = package.value_or(line);
        if (shown_target) expected["target"] = *shown_target;
        check_reads_back(written, expected);
        return 0;
    }

    LogRecord record;
    if (const auto parsed = parse_log_line(line)) {
        record = *parsed;
    } else if (flags & 128) {
        record.letter = ' ';
        record.message = line;
    } else {
        record.tag = line;
        record.message = line;
    }
    record.continued = flags & 128;
    const std::string_view message = own_message ? std::string_view(*own_message) : record.message;
    append_json_record(written, record, pid, package, message, JsonRecordTail{.owner = owner.value_or("")});
    // The stamp as the line writes it: its date, time and zone, those it has, one
    // space apart; a stamp in seconds (epoch, monotonic) or Compact view's time alone.
    std::string stamp;
    for (const std::string_view part : {record.date, record.time, record.zone}) {
        if (part.empty()) continue;
        if (!stamp.empty()) stamp += ' ';
        stamp += part;
    }
    if (!stamp.empty()) expected["time"] = stamp;
    if (pid) expected["pid"] = id_value(*pid);
    if (owner && !owner->empty()) expected["owner"] = id_value(*owner);
    if (!record.tid.empty()) expected["tid"] = id_value(std::string(record.tid));
    if (!record.uid.empty()) expected["uid"] = id_value(std::string(record.uid));
    if (!is_unattributed(record)) {
        expected["level"] = std::string(1, record.letter);
        expected["tag"] = std::string(record.tag);
    }
    if (package) expected["package"] = *package;
    expected["message"] = std::string(message);
    if (record.continued) expected["continued"] = true;
    check_reads_back(written, expected);
    return 0;
}
