// The console's emphasis of crash lines and stack frames, and the crash marker.

#include "view/crash_style.h"

#include <gtest/gtest.h>

#include <optional>

#include "support/capture_writer.h"
#include "support/sgr.h"

namespace droidtail {
namespace {

using testing::sgr;

// Checks the order of the decision: a crash header passed in settles the role before the text is
// looked at, and only with an empty header does the text choose between own frame, framework frame
// and plain.
TEST(CrashStyle, RoleOfAMessage) {
    const CrashHeader header{CrashLine::JavaCrash, {}, {}};
    EXPECT_EQ(message_role(header, "FATAL EXCEPTION: main"), MessageRole::CrashHeader);
    // A header wins over a frame shape.
    EXPECT_EQ(message_role(header, "at com.example.Foo.bar(Foo.java:1)"), MessageRole::CrashHeader);
    // The frames begin with a tab, as in a printed stack trace, so leading white space must not
    // hide the frame shape.
    EXPECT_EQ(message_role({}, "\tat com.example.Foo.bar(Foo.java:1)"), MessageRole::OwnFrame);
    EXPECT_EQ(message_role({}, "\tat android.os.Looper.loop(Looper.java:136)"), MessageRole::FrameworkFrame);
    EXPECT_EQ(message_role({}, "Shutting down VM"), MessageRole::Plain);
}

struct StyleCase {
    // Becomes the suffix of the generated test name, so it must be unique in the suite and hold
    // only letters, digits and underscores.
    const char* name;
    MessageRole role;
    std::string message;
    bool show_colors;
    std::optional<std::string> expected;  ///< absent: the message stays as it is
};

class Styling : public ::testing::TestWithParam<StyleCase> {};

// The output string starts with a sentinel, so a case without an expected value proves two things:
// the call returns false, and it leaves the caller's string alone instead of clearing it or
// copying the message into it.
TEST_P(Styling, WritesExactBytes) {
    const StyleCase& c = GetParam();
    std::string styled = "untouched";
    EXPECT_EQ(style_message(c.message, c.role, c.show_colors, styled), c.expected.has_value());
    EXPECT_EQ(styled, c.expected.value_or("untouched"));
}

// In the last two cases, a reset inside the message would also end the emphasis, so the opening
// code is written again right after it. The parameters decide what counts as a reset: 0;33 ends
// with a colour set and gets no reopening, while the empty form \x1b[m is a full reset and is
// followed by \x1b[1m.
INSTANTIATE_TEST_SUITE_P(
    Cases, Styling,
    ::testing::Values(
        StyleCase{"CrashHeaderBoldBrightRed", MessageRole::CrashHeader, "FATAL EXCEPTION: main", true,
                  sgr("1;91", "FATAL EXCEPTION: main")},
        StyleCase{"OwnFrameBold", MessageRole::OwnFrame, "\tat io.jxcore.node.jxcore.loopOnce(Native Method)", true,
                  sgr("1", "\tat io.jxcore.node.jxcore.loopOnce(Native Method)")},
        StyleCase{"FrameworkFrameBrightBlack", MessageRole::FrameworkFrame,
                  "\tat android.os.Looper.loop(Looper.java:136)", true,
                  sgr("90", "\tat android.os.Looper.loop(Looper.java:136)")},
        StyleCase{"PlainUntouched", MessageRole::Plain, "Shutting down VM", true, std::nullopt},
        StyleCase{"RawWithoutColours", MessageRole::CrashHeader, "FATAL EXCEPTION: main", false, std::nullopt},
        // The message's own colours stay; after a reset of them the emphasis goes on.
        StyleCase{"ReopenedAfterTheMessagesReset", MessageRole::CrashHeader, "ANR in \x1b[32mcom.example\x1b[0m now",
                  true, "\x1b[1;91mANR in \x1b[32mcom.example\x1b[0m\x1b[1;91m now\x1b[0m"},
        StyleCase{"ColourChangeIsNoReset", MessageRole::OwnFrame, "at a.B.c(\x1b[0;33mB.java\x1b[m)", true,
                  "\x1b[1mat a.B.c(\x1b[0;33mB.java\x1b[m\x1b[1m)\x1b[0m"}),
    [](const auto& info) { return info.param.name; });

TEST(CrashStyle, MarkerRulesTheHeaderAndLabelsTheReport) {
    // A header of 6 columns gives a rule of 5, one short of the header.
    const std::string rule5 = "━━━━━";
    EXPECT_EQ(crash_marker(CrashLine::JavaCrash, 6, false), rule5 + " ▶ JAVA CRASH\n");
    EXPECT_EQ(crash_marker(CrashLine::FatalSignal, 6, false), rule5 + " ▶ NATIVE CRASH\n");
    EXPECT_EQ(crash_marker(CrashLine::TombstoneStart, 6, false), rule5 + " ▶ TOMBSTONE\n");
    EXPECT_EQ(crash_marker(CrashLine::Anr, 6, false), rule5 + " ▶ ANR\n");
    EXPECT_EQ(crash_marker(CrashLine::JavaCrash, 6, true), sgr("91", rule5) + " " + sgr("1;91", "▶ JAVA CRASH") + "\n");
    // No header to rule: the label alone.
    EXPECT_EQ(crash_marker(CrashLine::Anr, 1, true), sgr("1;91", "▶ ANR") + "\n");
    // A zero header must not turn into a rule of length -1.
    EXPECT_EQ(crash_marker(CrashLine::Anr, 0, false), "▶ ANR\n");
    // Lines that name the process of an open report take none.
    EXPECT_EQ(crash_marker(CrashLine::JavaCrashProcess, 6, true), "");
    // The result is fully empty, without even a line end, so writing it adds no blank line.
    EXPECT_EQ(crash_marker(CrashLine::None, 6, true), "");
}

TEST(CrashStyle, MarkerFitsTheWidthRuleFirstThenLabel) {
    // The rule character takes several bytes in UTF-8, so the string is built by repetition and
    // the length counts columns, not bytes.
    const auto rule = [](int length) {
        std::string text;
        for (int i = 0; i < length; ++i) text += "━";
        return text;
    };
    // The label takes 12 columns and the space before it one, so the full rule of 24 needs 37. At
    // 33 the rule shrinks to 33 - 12 - 1 = 20, and at 14 to 1. At 13 nothing is left for it, so
    // the space goes too. Below 12 the label itself is cut, by characters and not bytes. An
    // absent, zero or negative width means no limit.
    const std::pair<std::optional<int>, std::string> cases[] = {
        {std::nullopt, rule(24) + " ▶ JAVA CRASH\n"},
        {0, rule(24) + " ▶ JAVA CRASH\n"},
        {-1, rule(24) + " ▶ JAVA CRASH\n"},
        {200, rule(24) + " ▶ JAVA CRASH\n"},
        {37, rule(24) + " ▶ JAVA CRASH\n"},
        {33, rule(20) + " ▶ JAVA CRASH\n"},
        {14, rule(1) + " ▶ JAVA CRASH\n"},
        {13, "▶ JAVA CRASH\n"},
        {12, "▶ JAVA CRASH\n"},
        {5, "▶ JAV\n"},
        {1, "▶\n"},
    };
    // The fallback -2 is not among the widths, so a failure at the absent width can be told from
    // the one at -1.
    for (const auto& [width, expected] : cases) {
        EXPECT_EQ(crash_marker(CrashLine::JavaCrash, 25, false, width), expected) << width.value_or(-2);
    }
    EXPECT_EQ(crash_marker(CrashLine::JavaCrash, 25, true, 14),
              sgr("91", "━") + " " + sgr("1;91", "▶ JAVA CRASH") + "\n");
    EXPECT_EQ(crash_marker(CrashLine::Anr, 25, true, 3), sgr("1;91", "▶ A") + "\n");
}

// One call has to produce different text for each writer, here a narrow one with colours and an
// unlimited one without. The ANR marker needs 5 + 1 + 5 = 11 columns and fits in 14, so both get
// the full rule; the longer Java label then leaves the narrow writer a rule of 1.
TEST(CrashStyle, EachWriterGetsTheMarkerOfItsWidthAndColours) {
    Writers writers;
    writers.push_back(std::make_unique<testing::CaptureWriter>(14, true));
    writers.push_back(std::make_unique<testing::CaptureWriter>(std::nullopt, false));
    LineOutput out;
    out.begin(writers);
    write_crash_marker(out, CrashLine::Anr, 6);
    out.flush_writers();
    // The cast holds because both writers above were created as CaptureWriter.
    const auto text = [&](std::size_t i) { return static_cast<testing::CaptureWriter&>(*writers[i]).text(); };
    EXPECT_EQ(text(0), sgr("91", "━━━━━") + " " + sgr("1;91", "▶ ANR") + "\n");
    EXPECT_EQ(text(1), "━━━━━ ▶ ANR\n");
    out.begin(writers);
    write_crash_marker(out, CrashLine::JavaCrash, 25);
    out.flush_writers();
    // The captured text accumulates over both rounds, so the first marker is expected again before
    // the second.
    EXPECT_EQ(text(0), sgr("91", "━━━━━") + " " + sgr("1;91", "▶ ANR") + "\n" + sgr("91", "━") + " " +
                           sgr("1;91", "▶ JAVA CRASH") + "\n");
}

}  // namespace
}  // namespace droidtail
