// Control characters and colour sequences from the log, as a user sees them:
// the stages read the real text, and only what is written out shows pictures.
#include <gtest/gtest.h>

#include "support/run_droidtail.h"

namespace droidtail {
namespace {

using testing::run_droidtail;

struct ControlCase {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::string expected;  ///< standard output after the capturing notice line
    /// The expected bytes are the -o file's: it keeps a message's colours and
    /// closes them, where the plain console writes no escape sequence at all.
    bool in_file = false;
};

class ControlsThroughTheBinary : public ::testing::TestWithParam<ControlCase> {};

TEST_P(ControlsThroughTheBinary, ExactBytes) {
    const ControlCase& c = GetParam();
    std::vector<std::string> args = c.args;
    const std::string copy = testing::make_temp_dir() + "/copy.txt";
    if (c.in_file) args.insert(args.begin(), {"-o", copy});
    const auto result = run_droidtail(args, c.input);
    EXPECT_EQ(result.status, 0);
    ASSERT_TRUE(result.out.starts_with("Capturing logcat messages")) << result.out;
    if (c.in_file) {
        EXPECT_EQ(testing::read_file(copy), c.expected);
        EXPECT_EQ(result.out.find('\x1b'), std::string::npos) << "-N writes no escape sequence: " << result.out;
    } else {
        EXPECT_EQ(result.out.substr(result.out.find('\n') + 1), c.expected);
    }
}

const std::string START = "I/ActivityManager( 5): Start proc 42:com.app/u0a1 for activity {com.app/.Main}\n";

/// The start banner of com.app (PID 42) across a header of 16 columns, with -N.
std::string start_banner() {
    std::string bar;
    for (int i = 0; i < 15; ++i) bar += "\xE2\x96\x93";
    return bar + "\n" + bar + " Process com.app created for com.app/.Main\n" + bar +
           " PID: 42   UID: -----   GIDs: -----\n" + bar + "\n";
}

/// The bar of a banner across a header of 8 columns (-m 3), with -N.
const std::string BANNER_BAR = "\xE2\x96\x93\xE2\x96\x93\xE2\x96\x93\xE2\x96\x93\xE2\x96\x93\xE2\x96\x93\xE2\x96\x93";

INSTANTIATE_TEST_SUITE_P(
    Cases, ControlsThroughTheBinary,
    ::testing::Values(
        // VT and FF are white space: stripped from the tag before it is shown or filtered.
        ControlCase{"WhiteSpaceControlsStrippedFromTag", {"-N", "-m", "3"}, "D/\x0bT\x0c( 1): m\n", "T    D  m\n"},
        ControlCase{
            "IgnoreListSeesTheRealTag", {"-N", "-m", "3", "-i", "T$"}, "D/\x0bT( 1): m\nD/U( 1): n\n", "U    D  n\n"},
        // A frame after a leading VT is still a frame: shown under the app's PID.
        ControlCase{"FrameAfterVerticalTabReattributed",
                    {"-N", "-a", "-P", "-m", "5", "com.app"},
                    START + "I/DEBUG( 99): \x0b#00 pc 0001 /system/lib/libc.so\n",
                    start_banner() + "42    DEBUG  I  #00 pc 0001 /system/lib/libc.so\n"},
        // Controls inside the text still reach the console as pictures.
        ControlCase{"ControlsInsideTextShownAsPictures",
                    {"-N", "-m", "3"},
                    "D/A\x01"
                    "B( 1): x\x07y\x1b]0;t\n",
                    "A\xE2\x90\x81"
                    "B  D  x\xE2\x90\x87y\xE2\x90\x9B]0;t\n"},
        // A colour left open by the message is closed before the line end;
        // one that is closed, and a line without colours, are unchanged.
        ControlCase{"OpenColourClosedAtLineEnd",
                    {"-N", "-m", "3"},
                    "I/Evl( 1): x\x1b[8m\nE/V( 2): FATAL\nI/Ok( 3): \x1b[1mb\x1b[0m\n",
                    "Evl  I  x\x1b[8m\x1b[0m\nV    E  FATAL\nOk   I  \x1b[1mb\x1b[0m\n",
                    true},
        // Any code but an off code opens a style, not only those wrapping restores;
        // the zeros of a colour's values are no reset.
        ControlCase{"EveryOpeningCodeClosedAtLineEnd",
                    {"-N", "-m", "3"},
                    "I/Evl( 1): x\x1b[53m\nI/Evl( 1): x\x1b[21;11m\nI/Evl( 1): x\x1b[58;2;0;0;0m\n"
                    "I/Evl( 1): x\x1b[73m\nE/V( 2): FATAL\n",
                    "Evl  I  x\x1b[53m\x1b[0m\n"
                    "     I  x\x1b[21;11m\x1b[0m\n"
                    "     I  x\x1b[58;2;0;0;0m\x1b[0m\n"
                    "     I  x\x1b[73m\x1b[0m\n"
                    "V    E  FATAL\n",
                    true},
        // A banner field that opens a style is closed right after it: the rest of
        // the banner and the next line keep their own look.
        ControlCase{"BannerFieldStyleClosed",
                    {"-N", "-m", "3", "com.app"},
                    "I/ActivityManager( 5): Start proc 42:com.app/u0a1 for activity {com.app/.Main\x1b[8m}\n"
                    "I/ActivityManager( 5): Start proc com.app for activity com.app/.Main: pid=42 uid=1 "
                    "gids={3\x1b[53m}\nI/App( 42): after\n",
                    BANNER_BAR + "\n" + BANNER_BAR + " Process com.app created for com.app/.Main\x1b[8m\x1b[0m\n" +
                        BANNER_BAR + " PID: 42   UID: -----   GIDs: -----\n" + BANNER_BAR + "\n" + BANNER_BAR + "\n" +
                        BANNER_BAR + " Process com.app created for activity com.app/.Main\n" + BANNER_BAR +
                        " PID: 42   UID: 1   GIDs: {3\x1b[53m}\x1b[0m\n" + BANNER_BAR + "\nApp  I  after\n",
                    true},
        ControlCase{"ClosedOrOffCodesGetNoReset",
                    {"-N", "-m", "3"},
                    "I/Evl( 1): x\x1b[53;0m\nI/Evl( 1): y\x1b[24;55m\n",
                    "Evl  I  x\x1b[53;0m\n     I  y\x1b[24;55m\n",
                    true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Controls, OpenColourClosedInTheFileToo) {
    const std::string dir = testing::make_temp_dir();
    run_droidtail({"-N", "-m", "3", "-o", dir + "/copy.txt"}, "I/Evl( 1): x\x1b[31m\n");
    EXPECT_EQ(testing::read_file(dir + "/copy.txt"), "Evl  I  x\x1b[31m\x1b[0m\n");
}

TEST(Controls, OpenBannerFieldClosedInTheFileToo) {
    const std::string dir = testing::make_temp_dir();
    run_droidtail({"-N", "-m", "3", "-o", dir + "/copy.txt", "com.app"},
                  "I/ActivityManager( 5): Start proc 42:com.app/u0a1 for activity {com.app/.M\x1b[8m}\n");
    EXPECT_EQ(testing::read_file(dir + "/copy.txt"),
              BANNER_BAR + "\n" + BANNER_BAR + " Process com.app created for com.app/.M\x1b[8m\x1b[0m\n" + BANNER_BAR +
                  " PID: 42   UID: -----   GIDs: -----\n" + BANNER_BAR + "\n");
}

}  // namespace
}  // namespace droidtail
