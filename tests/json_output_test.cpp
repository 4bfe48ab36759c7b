/*
 * Checks the JSON Lines writers at three levels: single strings, whole log records and the start
 * and death banners. Where the bytes matter, output is compared as text, which also fixes key
 * order and the choice between number and string. Elsewhere it is parsed back with nlohmann::json
 * and compared with the input, so an escape that is valid but wrong still fails. Hostile bytes and
 * a real capture go through the UTF-8 decoder first, as the writers are given decoded text.
 */
#include "view/json_output.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "input/log_format.h"
#include "support/json_ids.h"
#include "support/run_droidtail.h"
#include "utils/text.h"

namespace droidtail {
namespace {

using nlohmann::json;

// The result includes the surrounding quotes, so it is a complete JSON value that json::parse
// accepts by itself.
std::string as_json(std::string_view text) {
    std::string out;
    append_json_string(out, text);
    return out;
}

/// Whether `line` holds no control character but its final LF: one JSON Lines line, safe on a terminal.
bool is_one_clean_line(const std::string& line) {
    // The loop stops before the final LF, so an LF found inside it is an extra line end and fails
    // as a byte below 0x20.
    if (line.empty() || line.back() != '\n') return false;
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        const auto byte = static_cast<unsigned char>(line[i]);
        if (byte < 0x20 || byte == 0x7F) return false;
        // U+0080 to U+009F are C2 80 to C2 9F in UTF-8, while C2 A0, the no-break space, passes.
        // The length test keeps the closing LF from being read as the second byte: 0x0A is below
        // 0xA0 and would count as a control.
        if (byte == 0xC2 && i + 2 < line.size() && static_cast<unsigned char>(line[i + 1]) < 0xA0) return false;
    }
    return true;
}

TEST(JsonString, EscapesEveryAsciiControlQuoteAndBackslashAndParsesBack) {
    for (int c = 0; c < 0x80; ++c) {
        // Building the middle from a count and a character keeps NUL in the text; a C string would
        // end there.
        const std::string text = "a" + std::string(1, static_cast<char>(c)) + "b";
        std::string escape;
        switch (c) {
            case '\b': escape = "\\b"; break;
            case '\f': escape = "\\f"; break;
            case '\n': escape = "\\n"; break;
            case '\r': escape = "\\r"; break;
            case '\t': escape = "\\t"; break;
            case '"': escape = "\\\""; break;
            case '\\': escape = "\\\\"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\u%04x", c);
                    escape = hex;
                } else {
                    escape = std::string(1, static_cast<char>(c));
                }
        }
        const std::string out = as_json(text);
        EXPECT_EQ(out, "\"a" + escape + "b\"") << "byte " << c;
        EXPECT_EQ(json::parse(out).get<std::string>(), text) << "byte " << c;
    }
}

// The escaper steps over printable ASCII sixteen bytes at a time: a byte to
// escape is found wherever it stands in a long text, next to others or alone.
TEST(JsonString, EscapesFoundAtEveryPlaceOfALongText) {
    // Positions 0 to 40 cover two full sixteen-byte steps and the start of a third. At 15 a
    // two-byte sequence takes bytes 15 and 16, so it lies across a step's edge.
    for (const std::string special : {"\"", "\\", "\n", "\x01", "\x7F", "\xC2\x85", "\xC3\xA9", "\"\\"}) {
        for (std::size_t at = 0; at <= 40; ++at) {
            const std::string text = std::string(at, 'x') + special + std::string(40 - at, 'y');
            const std::string out = as_json(text);
            EXPECT_EQ(json::parse(out).get<std::string>(), text) << "at " << at;
            // Parsing back is not enough here: the parser accepts a raw DEL or C1 control, and
            // this check catches one left unescaped.
            EXPECT_TRUE(is_one_clean_line(out + "\n")) << "at " << at;
        }
    }
}

// The rows stand on both sides of the C1 range: C2 9F is escaped and C2 A0 is not. C3 80 has a
// second byte that would mark a control after C2, so the lead byte must be tested too.
TEST(JsonString, KeepsOtherUnicodeAsItIsButEscapesC1Controls) {
    struct Case {
        const char* text;
        const char* out;
    };
    const Case cases[] = {
        {"Grüße 日志 загрузка 😀", "\"Grüße 日志 загрузка 😀\""},
        {"\xC2\x80|\xC2\x85|\xC2\x9B[31m|\xC2\x9F", "\"\\u0080|\\u0085|\\u009b[31m|\\u009f\""},
        {"\xC2\xA0\xC3\x80\xEF\xBF\xBD", "\"\xC2\xA0\xC3\x80\xEF\xBF\xBD\""},  // no-break space, À and U+FFFD stay
        {"\xE2\x80\xA8", "\"\xE2\x80\xA8\""},  // a line separator is no line end in JSON Lines
        {"", "\"\""},
        {"\\\"\\", "\"\\\\\\\"\\\\\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(as_json(c.text), c.out) << c.text;
        EXPECT_EQ(json::parse(as_json(c.text)).get<std::string>(), c.text) << c.text;
    }
}

// The parser throws on invalid UTF-8, so a successful parse also shows that the decoder left no
// broken sequence. The same text goes in as tag through the record and as pid, package and message
// through the arguments.
TEST(JsonString, HostileBytesDecodedAsLinesAreParseBackExactly) {
    std::string bytes;
    for (int c = 0; c < 256; ++c) bytes += static_cast<char>(c);
    bytes += "\xE2\x82\xAC\xF0\x9F\x98\x80\xED\xA0\x80\xC0\xAF\xF4\x90\x80\x80\xE2\x82";  // valid, surrogate, overlong,
                                                                                          // too high, cut short
    const std::string text = decode_utf8_lossy(bytes);
    LogRecord record;
    record.letter = 'E';
    record.tag = text;
    std::string line;
    append_json_record(line, record, text, text, text);
    EXPECT_TRUE(is_one_clean_line(line));
    const json parsed = json::parse(line);
    // The pid holds more than digits, so it must have been written as a string; get<std::string>
    // would throw on a number.
    for (const char* field : {"pid", "tag", "package", "message"})
        EXPECT_EQ(parsed.at(field).get<std::string>(), text) << field;
}

TEST(JsonRecord, CarriesTheFieldsTheLineHasInOrder) {
    LogRecord threadtime;
    threadtime.format = LogFormat::Threadtime;
    threadtime.letter = 'I';
    threadtime.date = "12-09";
    threadtime.time = "16:50:49.418";
    threadtime.uid = "10086";
    threadtime.pid = "2420";
    threadtime.tid = "4815";
    threadtime.tag = "ActivityThread";
    threadtime.message = "Receiving broadcast \"USER_PRESENT\"";
    LogRecord brief;
    brief.letter = 'D';
    brief.pid = "352";
    brief.tag = "AndroidRuntime";
    LogRecord zoned = threadtime;
    zoned.date = "2025-12-09";
    zoned.zone = "+0100";
    zoned.uid = "shell";

    // pid, package and message are given apart from the record, and the arguments win: brief holds
    // PID 352, yet a row passing no pid expects no "pid" key. The record is held by pointer, so
    // the records above must outlive the table.
    struct Case {
        const LogRecord* record;
        std::optional<std::string_view> pid;
        std::optional<std::string_view> package;
        std::string_view message;
        std::string expected;
    };
    // Date, time and zone join into one "time" value with single spaces, and the key is left out
    // when the record has none. A uid of digits becomes a number, while "shell" stays a string.
    // Written bare, 0042 would not be valid JSON.
    const Case cases[] = {
        {&threadtime, "2420", "com.android.systemui", threadtime.message,
         R"({"time":"12-09 16:50:49.418","pid":2420,"tid":4815,"uid":10086,"level":"I","tag":"ActivityThread",)"
         R"("package":"com.android.systemui","message":"Receiving broadcast \"USER_PRESENT\""})"
         "\n"},
        {&brief, "352", std::nullopt, "Shutting down VM",
         R"({"pid":352,"level":"D","tag":"AndroidRuntime","message":"Shutting down VM"})"
         "\n"},
        // A backtrace line shown under the process it belongs to carries that PID, and the message as shown.
        {&zoned, "3025", "com.example.shop", "#00 pc 00276b20",
         R"({"time":"2025-12-09 16:50:49.418 +0100","pid":3025,"tid":4815,"uid":"shell","level":"I",)"
         R"("tag":"ActivityThread","package":"com.example.shop","message":"#00 pc 00276b20"})"
         "\n"},
        {&brief, std::nullopt, std::nullopt, "",
         R"({"level":"D","tag":"AndroidRuntime","message":""})"
         "\n"},
        // Digits a reader could not take as a number, and digits with a leading zero, stay text.
        {&brief, "1234567890123456789", std::nullopt, "m",
         R"({"pid":"1234567890123456789","level":"D","tag":"AndroidRuntime","message":"m"})"
         "\n"},
        {&brief, "0042", std::nullopt, "m",
         R"({"pid":"0042","level":"D","tag":"AndroidRuntime","message":"m"})"
         "\n"},
    };
    for (const auto& c : cases) {
        std::string out;
        append_json_record(out, *c.record, c.pid, c.package, c.message);
        // Key order can be checked only on the text, since json sorts its keys when parsing.
        EXPECT_EQ(out, c.expected);
        EXPECT_NO_THROW(json::parse(out)) << out;
    }
}

TEST(JsonRecord, EveryRecordOfARealCaptureParsesBackToItsFields) {
    const std::string log = testing::read_test_data("real-logs/mt8168-android13.brief.log");
    std::size_t records = 0;
    std::string decoded;
    for (std::size_t start = 0; start < log.size();) {
        // find gives npos for a last line without LF; min turns that into the end of the log, so
        // the line is still read and start then passes the end, which stops the loop.
        const auto end = std::min(log.find('\n', start), log.size());
        const std::string_view line =
            strip_unicode_space(decode_utf8_view(std::string_view(log).substr(start, end - start), decoded));
        start = end + 1;
        const auto record = parse_log_line(line);
        // Lines that do not parse as records are passed over, which is why the count is checked at
        // the end: a parser rejecting everything would otherwise pass.
        if (!record) continue;
        ++records;
        std::string out;
        append_json_record(out, *record, record->pid, std::nullopt, record->message);
        // ASSERT ends the test at the first bad line, before json::parse can throw on it.
        ASSERT_TRUE(is_one_clean_line(out)) << out;
        const json parsed = json::parse(out);
        // A pid may be written as a number or as a string, so it is turned back into text before
        // the comparison.
        EXPECT_EQ(testing::id_text(parsed.at("pid")), record->pid);
        EXPECT_EQ(parsed.at("level").get<std::string>(), std::string(1, record->letter));
        EXPECT_EQ(parsed.at("tag").get<std::string>(), record->tag);
        EXPECT_EQ(parsed.at("message").get<std::string>(), record->message);
    }
    EXPECT_GT(records, 17000u);
}

// Both events go into one string, which shows that each call appends and ends its own line. The
// death call gives no target, and the key is then absent rather than empty.
TEST(JsonBanner, StartAndDeathEvents) {
    std::string out;
    append_json_banner(out, BannerEvent::Start, "5980", "android.process.media",
                       "broadcast {com.android.providers.media/.Rec}");
    append_json_banner(out, BannerEvent::Death, "5980", "android.process.media");
    EXPECT_EQ(
        out,
        R"({"event":"start","pid":5980,"package":"android.process.media","target":"broadcast {com.android.providers.media/.Rec}"})"
        "\n"
        R"({"event":"death","pid":5980,"package":"android.process.media"})"
        "\n");
}

}  // namespace
}  // namespace droidtail
