// The layouts of pasted logs, line by line: each shape's fields, and the lines
// that look like one but are none.
#include "input/pasted_formats.h"

#include <gtest/gtest.h>

#include "input/log_format.h"
#include "input/long_format.h"

namespace droidtail {
namespace {

/// letter|tag|pid|tid|uid|package|message|date|time
std::string describe(const LogRecord& r) {
    // Absent fields still get their bar, so a described record has eight bars and a value in the
    // wrong field shows up as a shifted one. A process line without tid, uid or package gives
    // "E|AndroidRuntime|1234||||FATAL EXCEPTION: main||".
    std::string text(1, r.letter);
    for (const std::string_view field : {r.tag, r.pid, r.tid, r.uid, r.package, r.message, r.date, r.time}) {
        text += '|';
        text += field;
    }
    return text;
}

// One pasted line and what the parser must make of it. The name becomes the test's name, so it has
// to be unique in the table and made of letters, digits or underscores.
struct ShapeCase {
    const char* name;
    std::string line;
    const char* record;  ///< describe() of it; empty for a line that is no record
    // Compared only when a record is expected, so rows that expect none can leave the default.
    LogFormat format = LogFormat::Brief;
    // Passed on to the parser: whether a header with nothing after its colon counts as a record.
    // The same Studio line stands in the table twice, taken with true and refused with the
    // default.
    bool empty_messages = false;
};

class PastedLine : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(PastedLine, GivesTheRecord) {
    const ShapeCase& c = GetParam();
    const auto record = parse_log_line(c.line, c.empty_messages);
    // A refused line is described as the empty string, so one comparison covers both a wrong
    // record and a wrong decision to accept or refuse.
    EXPECT_EQ(record ? describe(*record) : "", c.record);
    if (record && *c.record) {
        // Cast to int so that a mismatch prints as a number.
        EXPECT_EQ(static_cast<int>(record->format), static_cast<int>(c.format));
    }
}

// Some rows differ in a single detail that decides the result. A package of "?" becomes an empty
// field, and the small colon U+FE55 ends a tag as ":" does. Stamps in seconds go into the time
// field with the date left empty; three or six decimals are accepted, while the two of "12.34" are
// not. The process layout takes its tag from the closing parentheses, so the thread row, which has
// none, ends up with an empty tag.
INSTANTIATE_TEST_SUITE_P(
    Shapes, PastedLine,
    ::testing::Values(
        ShapeCase{"StudioLegacyWithYear",
                  "2020-11-22 15:45:05.541 4393-4393/com.example.app E/AndroidRuntime: FATAL EXCEPTION: main",
                  "E|AndroidRuntime|4393|4393||com.example.app|FATAL EXCEPTION: main|2020-11-22|15:45:05.541",
                  LogFormat::StudioLegacy},
        ShapeCase{"StudioLegacyUnknownPackage", "05-31 11:18:37.523 4348-4348/? I/art: Late-enabling -Xcheck:jni",
                  "I|art|4348|4348|||Late-enabling -Xcheck:jni|05-31|11:18:37.523", LogFormat::StudioLegacy},
        ShapeCase{"StudioLegacySmallColon",
                  "07-03 16:21:22.405 29775-29775/? E/AndroidRuntime\xEF\xB9\x95 FATAL EXCEPTION: main",
                  "E|AndroidRuntime|29775|29775|||FATAL EXCEPTION: main|07-03|16:21:22.405", LogFormat::StudioLegacy},
        ShapeCase{"StudioLegacyEmptyMessage", "07-03 16:21:22.405 29775-29775/? E/AndroidRuntime\xEF\xB9\x95",
                  "E|AndroidRuntime|29775|29775||||07-03|16:21:22.405", LogFormat::StudioLegacy, true},
        ShapeCase{"StudioLegacyEmptyMessageNotTaken", "07-03 16:21:22.405 29775-29775/? E/AndroidRuntime\xEF\xB9\x95",
                  ""},
        ShapeCase{"Tag", "E/AndroidRuntime: FATAL EXCEPTION: main", "E|AndroidRuntime|||||FATAL EXCEPTION: main||",
                  LogFormat::Tag},
        ShapeCase{"TagPadded", "I/art     : Late-enabling", "I|art|||||Late-enabling||", LogFormat::Tag},
        ShapeCase{"BrokenBriefIsNoTagLine", "W/Tag(12x): m", ""},
        ShapeCase{"Process", "E( 1234) FATAL EXCEPTION: main  (AndroidRuntime)",
                  "E|AndroidRuntime|1234||||FATAL EXCEPTION: main||", LogFormat::Process},
        ShapeCase{"ProcessWithUid", "E(radio: 1234) text  (RILJ)", "E|RILJ|1234||radio||text||", LogFormat::Process},
        ShapeCase{"Thread", "E( 1234: 5678) text", "E||1234|5678|||text||", LogFormat::Process},
        ShapeCase{"BriefWithUid", "I/Tag(root:  832): text", "I|Tag|832||root||text||", LogFormat::Brief},
        ShapeCase{"TimeWithUid", "01-02 12:34:56.789 E/Tag(10123: 1234): text",
                  "E|Tag|1234||10123||text|01-02|12:34:56.789", LogFormat::Time},
        ShapeCase{"MonotonicTimeWithUid", "12.345 W/Tag( root:  832): text", "W|Tag|832||root||text||12.345",
                  LogFormat::Time},
        ShapeCase{"EpochThreadtime", "1700000000.123  1234  5678 E AndroidRuntime: text",
                  "E|AndroidRuntime|1234|5678|||text||1700000000.123", LogFormat::Threadtime},
        ShapeCase{"MonotonicTimeUsec", "12.345678 E/Tag( 1234): text", "E|Tag|1234||||text||12.345678",
                  LogFormat::Time},
        ShapeCase{"SecondsOfTwoDigitsIsNoStamp", "12.34 E/Tag( 1234): text", ""},
        ShapeCase{"Eclipse", "04-08 10:27:56.763: E/AndroidRuntime(342): FATAL EXCEPTION: main",
                  "E|AndroidRuntime|342||||FATAL EXCEPTION: main|04-08|10:27:56.763", LogFormat::Eclipse},
        ShapeCase{"ProseIsNoRecord", "Process: com.example.app, PID: 4393", ""},
        ShapeCase{"NumberedProseIsNoRecord", "12 apples (fresh)", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LogcatColour, TheSequencesAroundALineGoAndAnyOtherLineStays) {
    EXPECT_EQ(without_logcat_colour("\x1b[38;5;196mE/Tag( 1): x\x1b[0m"), "E/Tag( 1): x");
    // The closing reset may be missing; the opening sequence is still removed.
    EXPECT_EQ(without_logcat_colour("\x1b[1mE/Tag( 1): x"), "E/Tag( 1): x");
    // Here the colour starts inside the message, after the header, so it is part of what the app
    // logged and stays, its reset included.
    EXPECT_EQ(without_logcat_colour("E/Tag( 1): \x1b[31mred\x1b[0m"), "E/Tag( 1): \x1b[31mred\x1b[0m");
    // A terminal title sequence also begins with ESC but is no colour, so it must come back
    // unchanged.
    EXPECT_EQ(without_logcat_colour("\x1b]0;title\x07"), "\x1b]0;title\x07");
}

TEST(LongFormat, HeadersBecomeThreadtimeColumns) {
    // The expected columns end in ": " with no message, because in the long layout the message
    // follows on later lines. Three numbers are uid, pid and tid, so "1000: 1234: 5678" becomes
    // "1000 1234 5678". A zone such as +0100 is kept behind the time, and one non-digit in a
    // number, as in 12x4, refuses the whole header.
    const std::pair<std::string, std::string> cases[] = {
        {"[ 01-02 12:34:56.789  1234: 5678 E/AndroidRuntime ]", "01-02 12:34:56.789 1234 5678 E AndroidRuntime: "},
        {"[ 2024-01-02 12:34:56.789123 +0100 12345:12346 I/Tag      ]",
         "2024-01-02 12:34:56.789123 +0100 12345 12346 I Tag: "},
        {"[ 1700000000.123  1000: 1234: 5678 W/Tag ]", "1700000000.123 1000 1234 5678 W Tag: "},
        {"[ not a header ]", ""},
        {"[ 01-02 12:34:56.789  12x4: 5678 E/Tag ]", ""},
    };
    for (const auto& [line, columns] : cases) {
        // A line that is no header gives no value, which the table writes as an empty string.
        EXPECT_EQ(long_header_columns(line).value_or(""), columns) << line;
    }
}

}  // namespace
}  // namespace droidtail
