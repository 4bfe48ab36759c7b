#include <gtest/gtest.h>

#include "follow/session.h"
#include "model/state.h"
#include "support/capture_writer.h"
#include "support/rendered_session.h"
#include "support/sgr.h"
#include "support/wrap_oracles.h"
#include "view/columns_view.h"
#include "view/crash_style.h"

namespace droidtail {
namespace {

using testing::get_wrapped_indent;

using testing::CaptureWriter;

using testing::RESET;

/// A console writer with colours and ample width, and a file writer, over a fresh colour table.
class RenderTest : public ::testing::Test, protected testing::RenderedSession {
protected:
    void SetUp() override {
        writers.push_back(std::make_unique<CaptureWriter>(1000, true));
        writers.push_back(std::make_unique<CaptureWriter>(std::nullopt, false));
    }

    CaptureWriter& console() { return static_cast<CaptureWriter&>(*writers[0]); }
    CaptureWriter& file() { return static_cast<CaptureWriter&>(*writers[1]); }
};

TEST_F(RenderTest, WorkedExampleGivesExactBytesToEachWriter) {
    render("D/MyTag( 1234): hello");
    render("D/MyTag( 1234): again");
    ASSERT_EQ(console().writes.size(), 2u);
    // The tag is padded to 20 columns (5 letters and 15 spaces), then come a space, the
    // three-column badge, a space and the message. The second row repeats the tag, so its 20
    // columns are blank and carry no colour.
    EXPECT_EQ(console().writes[0], "\x1b[91mMyTag               " + RESET + " \x1b[30;104m D " + RESET + " hello\n");
    EXPECT_EQ(console().writes[1], std::string(20, ' ') + " \x1b[30;104m D " + RESET + " again\n");
    EXPECT_EQ(file().writes[0], "MyTag" + std::string(15, ' ') + " " + " D " + " " + "hello\n");
    EXPECT_EQ(console().flushes, 2);
    EXPECT_EQ(file().flushes, 2);
}

TEST_F(RenderTest, DroppedLinesWriteNothingAndKeepTheState) {
    render("D/Before( 12): shown");
    console().writes.clear();
    // The first line was flushed to both writers, so the counts go back to zero before the dropped
    // lines are fed.
    console().flushes = file().flushes = 0;
    // In turn: a divider, an empty line, a record without a message, free text, a message that is
    // dropped for its content, and a level letter in lower case.
    for (const char* line : {"--------- beginning of main", "", "D/Tag( 12):", "not a record",
                             "I/Zygote( 1): nativeGetEnabledTags: 0", "d/Tag( 12): lower-case level"}) {
        render(line);
    }
    EXPECT_TRUE(console().writes.empty());
    EXPECT_EQ(console().flushes, 0);
    EXPECT_EQ(file().flushes, 0);
    // Had the dropped line of tag "Tag" been noted as the last one shown, "Before" would be
    // printed again here. The 21 spaces are the 20 of the tag column and its separator.
    render("D/Before( 12): the same tag, so its column stays blank");
    EXPECT_TRUE(file().writes.back().starts_with(std::string(21, ' ') + " D ")) << file().writes.back();
}

TEST_F(RenderTest, GrammarFindsTagPidAndMessage) {
    columns.tag_width = 30;
    columns.always_show_tags = true;
    const std::pair<std::string, std::string> cases[] = {
        {"I/GLSUser ( 1533): spaces before the parenthesis",
         "GLSUser                         I  spaces before the parenthesis\n"},
        {"W/Tag(  7): spaces before the PID", "Tag                             W  spaces before the PID\n"},
        {"E/Tag(x)( 12): (x)( 12): again", "Tag(x)                          E  (x)( 12): again\n"},
        {"D/Tag( 12):   leading spaces kept", "Tag                             D    leading spaces kept\n"},
    };
    for (const auto& [line, expected] : cases) {
        file().writes.clear();
        render(line);
        ASSERT_EQ(file().writes.size(), 1u) << line;
        EXPECT_EQ(file().writes[0], expected) << line;
    }
}

TEST_F(RenderTest, PidAndPackageColumns) {
    columns.show_pid = true;
    columns.show_package = true;
    columns.pid_width = 3;
    columns.package_width = 12;
    columns.tag_width = 6;
    render("I/Tag( 12345): m");
    // The PID is cut to fit, the package column names the unknown owner by its whole PID,
    // and the tag is right-justified beside a package column.
    EXPECT_EQ(file().writes.at(0), "12\xE2\x80\xA6 UNKNOWN(123\xE2\x80\xA6    Tag  I  m\n");
    // PID, name and tag got the first three palette colours, in that order.
    EXPECT_EQ(console().writes.at(0).substr(0, 5), "\x1b[91m");
    EXPECT_NE(console().writes.at(0).find("\x1b[94mUNKNOWN(123"), std::string::npos);
    EXPECT_NE(console().writes.at(0).find("\x1b[96m   Tag"), std::string::npos);

    state.pids_map["12345"] = "com.example.app";
    render("I/Other( 12345): m");
    EXPECT_EQ(file().writes.at(1), "12\xE2\x80\xA6 com.example\xE2\x80\xA6  Other  I  m\n");
}

// Columns are made once per tag and per process and kept, within a bound: a
// line shown again, after more tags and PIDs than the bound, must come out as
// it did the first time (a token keeps its colour).
TEST_F(RenderTest, KeptColumnsEqualTheFirstOnesPastTheirBound) {
    columns.show_pid = true;
    columns.show_package = true;
    const auto line = [](int i) { return "I/Tag" + std::to_string(i) + "( " + std::to_string(1000 + i) + "): m"; };
    constexpr int COUNT = 5000;
    for (int i = 0; i < COUNT; ++i) render(line(i));
    for (int i = 0; i < 10; ++i) render(line(i));
    ASSERT_EQ(console().writes.size(), static_cast<std::size_t>(COUNT + 10));
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(console().writes[COUNT + i], console().writes[i]) << line(i);
        EXPECT_EQ(file().writes[COUNT + i], file().writes[i]) << line(i);
    }
}

// The tag columns start over past their bound; a record of the last line's tag
// still leaves its column blank, wherever the bound falls.
TEST_F(RenderTest, TheLastTagOutlivesTheKeptColumns) {
    constexpr int COUNT = 5000;
    for (int i = 0; i < COUNT; ++i) {
        render("I/Tag" + std::to_string(i) + "( 1): first");
        render("I/Tag" + std::to_string(i) + "( 1): again");
    }
    ASSERT_EQ(file().writes.size(), static_cast<std::size_t>(2 * COUNT));
    for (int i = 0; i < COUNT; ++i) {
        ASSERT_EQ(file().writes[2 * i + 1], std::string(21, ' ') + " I  again\n") << i;
    }
}

// A stack frame's message (a tab, then printable ASCII) is emphasised and wrapped
// on the console as the general wrapping does it to the emphasised text, at
// every width; the file keeps the raw message, tab and all.
TEST_F(RenderTest, AnEmphasisedFrameWrapsAsTheGeneralWrappingDoes) {
    columns.always_show_tags = true;
    const std::string message = "\tat libcore.io.IoBridge.open(IoBridge.java:574)";
    for (const int width : {26, 30, 40, 54, 80, 200}) {
        writers.clear();
        writers.push_back(std::make_unique<CaptureWriter>(width, true));
        writers.push_back(std::make_unique<CaptureWriter>(std::nullopt, false));
        render("W/ActivityManager(  832): " + message);
        std::string styled;
        ASSERT_TRUE(style_message(message, MessageRole::FrameworkFrame, true, styled));
        const std::string& line = console().writes.at(0);
        const std::size_t at = line.find("\x1b[90m");
        ASSERT_NE(at, std::string::npos) << width;
        EXPECT_EQ(line.substr(at), get_wrapped_indent(styled, width, 25, true, " ", Color::Black,
                                                      log_level_badge_color(LogLevel::Warn)) +
                                       "\n")
            << width;
        EXPECT_TRUE(file().writes.at(0).ends_with(" W  " + message + "\n")) << width;
    }
}

TEST_F(RenderTest, NoTagColumnWithTagWidthZero) {
    columns.tag_width = 0;
    render("W/Tag( 1): m");
    EXPECT_EQ(file().writes.at(0), " W  m\n");
}

TEST_F(RenderTest, LettersOutsideTheSixAreShownWithTheirOwnLetter) {
    columns.tag_width = 1;
    render("A/T( 1): assert");
    render("X/T( 1): unknown");
    EXPECT_EQ(console().writes.at(0), "\x1b[91mT" + RESET + " \x1b[30;101m A " + RESET + " assert\n");
    EXPECT_EQ(console().writes.at(1), "  \x1b[30;106m X " + RESET + " unknown\n");
}

TEST_F(RenderTest, ErrorBadgeUsesTheTrueColour) {
    render("E/T( 1): boom");
    EXPECT_NE(console().writes.at(0).find("\x1b[30;48;2;250;65;25m E " + RESET), std::string::npos);
}

TEST_F(RenderTest, ControlCharactersReachEveryWriterOnlyAsVisibleCharacters) {
    render("I/T( 1): a\x1b]52;c;SGk=\x07 \x1b[2J\rb \x1b[31mred\x1b[0m");
    // ESC, BEL and CR become the symbols U+241B, U+2407 and U+240D, while the colour sequences
    // around "red" pass through, even to the file. The literal is split before "b" because a hex
    // escape takes in every hex digit that follows, and "b" is one.
    const std::string visible =
        "a\xE2\x90\x9B]52;c;SGk=\xE2\x90\x87 \xE2\x90\x9B[2J\xE2\x90\x8D"
        "b \x1b[31mred\x1b[0m\n";
    EXPECT_EQ(file().writes.at(0), "T" + std::string(20, ' ') + " I  " + visible);
    EXPECT_EQ(console().writes.at(0).substr(console().writes.at(0).size() - visible.size()), visible);
}

TEST_F(RenderTest, AVeryLongLineIsRenderedWhole) {
    const std::string message(10'000'000, 'x');
    render("I/Big( 1): " + message);
    ASSERT_EQ(file().writes.size(), 1u);
    // 21 is the tag column and its separator, 4 the badge and its separator, and 1 the newline;
    // without a width nothing is wrapped.
    EXPECT_EQ(file().writes[0].size(), 21 + 4 + message.size() + 1);
}

TEST(TokenColors, LeastRecentlyUsedFirst) {
    TokenColors colors;
    EXPECT_EQ(colors.color_of("A"), Color::BrightRed);
    EXPECT_EQ(colors.color_of("B"), Color::BrightBlue);
    // Asking again moves red to the back of the palette, behind blue. Without this call red would
    // be the least recently used after F, and G would get it instead of blue.
    EXPECT_EQ(colors.color_of("A"), Color::BrightRed);
    EXPECT_EQ(colors.color_of("C"), Color::BrightCyan);
    // The palette now reads green, yellow, magenta, blue, red, cyan.
    EXPECT_EQ(colors.color_of("D"), Color::BrightGreen);
    EXPECT_EQ(colors.color_of("E"), Color::BrightYellow);
    EXPECT_EQ(colors.color_of("F"), Color::BrightMagenta);
    // The seventh token finds the six colours taken and gets the one unused for longest; B keeps
    // it too, as the next check shows.
    EXPECT_EQ(colors.color_of("G"), Color::BrightBlue);  // shared with B from now on
    EXPECT_EQ(colors.color_of("B"), Color::BrightBlue);
}

TEST(TokenColors, EveryTokenKeepsItsColourAsTheTableGrows) {
    TokenColors colors;
    // PIDs, process names and tags of every length, far more than the table starts with.
    std::vector<std::pair<std::string, Color>> given;
    for (int i = 0; i < 5000; ++i) {
        std::string token = i % 3 == 0   ? std::to_string(i)
                            : i % 3 == 1 ? "UNKNOWN(" + std::to_string(i) + ")"
                                         : "com.example.app:proc" + std::to_string(i);
        // The colour is asked for first, because the next statement moves the token's text away.
        const Color color = colors.color_of(token);
        given.emplace_back(std::move(token), color);
    }
    for (const auto& [token, color] : given) ASSERT_EQ(colors.color_of(token), color) << token;
}

TEST_F(RenderTest, BannerShowsTheNextTagAgain) {
    writers.clear();
    writers.push_back(std::make_unique<CaptureWriter>(std::nullopt, false));
    state.catchall_packages = {"com.app"};
    render("I/Tag( 1): one");
    render("I/Tag( 1): Process com.app (pid 1) has died.");
    render("I/Tag( 1): two");
    ASSERT_EQ(console().writes.size(), 3u);
    EXPECT_TRUE(console().writes[2].starts_with("Tag ")) << console().writes[2];
}

}  // namespace
}  // namespace droidtail
