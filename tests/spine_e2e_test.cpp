/*
 * Feeds short logs to the built program and compares its coloured output byte for byte. The
 * expected text is put together from a notice, a tag column, a level badge and the message, with
 * the colour sequences written out. The live tests keep standard input open and read a line back
 * before they send more, so output held in a buffer would make them fail. The console width is
 * tested by a direct call, with COLUMNS set in the test process itself.
 */
#include <csignal>
#include <cstdlib>

#include <gtest/gtest.h>

#include "driver.h"
#include "output/console_width.h"
#include "support/run_droidtail.h"
#include "support/sgr.h"

namespace droidtail {
namespace {

using testing::run_droidtail;
using testing::RunningDroidtail;

const std::string NOTICE = "\x1b[1;96mCapturing logcat messages\xE2\x80\xA6\x1b[0m\n";
using testing::RESET;

std::string badge(const std::string& params, char letter) {
    return "\x1b[" + params + "m " + std::string(1, letter) + " " + RESET;
}

// The padding to 20 cells is inside the colour, the separating blank outside it. A tag must have
// at most 20 bytes: beyond that the unsigned subtraction wraps to a huge count.
std::string tag_column(const std::string& color, const std::string& tag) {
    return "\x1b[" + color + "m" + tag + std::string(20 - tag.size(), ' ') + RESET + " ";
}

// Stands where a record repeats the tag of the one before it: 20 blanks and the separator, without
// colour.
const std::string BLANK_TAG = std::string(20, ' ') + " ";

TEST(Spine, WorkedExampleThroughThePipe) {
    const auto result = run_droidtail({}, "D/MyTag( 1234): hello\nD/MyTag( 1234): again\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, NOTICE + tag_column("91", "MyTag") + badge("30;104", 'D') + " hello\n" + BLANK_TAG +
                              badge("30;104", 'D') + " again\n");
}

TEST(Spine, EveryLineEndAndOddInputGivesTheSameLines) {
    const std::string expected = run_droidtail({}, "I/A( 1): one\nI/A( 1): two\n").out;
    // CRLF, a lone CR, blank lines with no newline at the end, and blanks around a record (a
    // no-break space among them) must all come to the same two lines.
    for (const std::string input : {"I/A( 1): one\r\nI/A( 1): two\r\n", "I/A( 1): one\rI/A( 1): two\r",
                                    "I/A( 1): one\n\n   \nI/A( 1): two", "  I/A( 1): one \xC2\xA0\nI/A( 1): two\t\n"}) {
        EXPECT_EQ(run_droidtail({}, input).out, expected) << input;
    }
}

TEST(Spine, InvalidUtf8IsShownAsReplacementCharacters) {
    // FF, C0 and 80 are each invalid here, so three replacement characters come out, one for each
    // byte.
    const auto result = run_droidtail({}, "I/A( 1): bad \xFF\xC0\x80 end\n");
    EXPECT_EQ(result.out, NOTICE + tag_column("91", "A") + badge("30;102", 'I') +
                              " bad \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD end\n");
}

TEST(Spine, EmptyInputPrintsTheNoticeOnly) {
    const auto result = run_droidtail({}, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, NOTICE);
}

TEST(Spine, TokenColoursFollowTheLeastRecentlyUsedPalette) {
    // A takes 91 and B 94; A's second record finds 91 again, so C gets 96.
    const auto result = run_droidtail({}, "I/A( 1): m\nI/B( 1): m\nI/A( 1): m\nI/C( 1): m\n");
    const std::string rest = badge("30;102", 'I') + " m\n";
    EXPECT_EQ(result.out, NOTICE + tag_column("91", "A") + rest + tag_column("94", "B") + rest + tag_column("91", "A") +
                              rest + tag_column("96", "C") + rest);
}

TEST(Spine, EachLineIsOutBeforeTheNextArrives) {
    RunningDroidtail running({});
    running.read_until("\xE2\x80\xA6");
    for (const std::string word : {"first", "second", "third"}) {
        running.send("W/Live( 9): " + word + "\n");
        EXPECT_NE(running.read_until(word + "\n").find(word + "\n"), std::string::npos) << word;
    }
    EXPECT_EQ(running.finish().status, 0);
}

TEST(Spine, InterruptWhileWaitingOnAnOpenPipe) {
    RunningDroidtail running({});
    running.send("I/A( 1): before\n");
    // Reading the record back first makes sure that the signal finds the program waiting for more
    // input.
    running.read_until("before\n");
    running.signal(SIGINT);
    const std::string stop = "\x1b[1;96mdroidtail stopped by user!\x1b[0m\n";
    EXPECT_NE(running.read_until(stop, std::chrono::seconds(2)).find(stop), std::string::npos);
    running.signal(SIGINT);  // later interrupts are ignored
    const auto result = running.finish();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, NOTICE + tag_column("91", "A") + badge("30;102", 'I') + " before\n" + stop);
}

TEST(ConsoleWidth, ColumnsWhenPositiveElseEighty) {
    // Standard output of a test run is not a terminal, so 80 is the fallback.
    const std::pair<const char*, int> cases[] = {{"120", 120}, {"1", 1},    {"0", 80}, {"-5", 80},
                                                 {"abc", 80},  {"12x", 80}, {"", 80}};
    for (const auto& [value, expected] : cases) {
        setenv("COLUMNS", value, 1);
        EXPECT_EQ(get_console_width(), expected) << value;
    }
    // Tests the unset case, and leaves no width behind for later tests in this process.
    unsetenv("COLUMNS");
    EXPECT_EQ(get_console_width(), 80);
}

}  // namespace
}  // namespace droidtail
