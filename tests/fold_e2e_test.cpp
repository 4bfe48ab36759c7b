// --fold through the built binary on real captures: what the console folds
// away is exactly the repeats and framework frames its notices count, every
// other line as without --fold; the -o file and --json keep every line.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "follow/stack_frame.h"
#include "support/run_droidtail.h"

namespace droidtail {
namespace {

using testing::read_file;
using testing::run_droidtail;

// -S: every line names its tag, so a repeated record is the same line again.
// The message starts after the tag's column (20 cells and a space) and the badge (3 and a space).
constexpr std::size_t MESSAGE_AT = 25;
const std::vector<std::string> ARGS = {"-N", "-S", "-a"};
// A wide console leaves long messages room on one line, where message_of expects to find a whole
// notice or stack frame.
const testing::EnvChanges WIDE = {{"COLUMNS", "1000"}};

/// The message of a rendered line: after the tag and badge columns (-S), UTF-8 cut columns counted in cells.
std::string message_of(const std::string& line) {
    std::size_t cells = 0;
    std::size_t at = 0;
    while (at < line.size() && cells < MESSAGE_AT) {
        // UTF-8 continuation bytes have the form 10xxxxxx and are not counted. An ellipsis in a
        // cut tag is three bytes but one cell, so the message then starts at byte 27 instead of
        // 25.
        if ((static_cast<unsigned char>(line[at]) & 0xC0) != 0x80) ++cells;
        ++at;
        while (at < line.size() && (static_cast<unsigned char>(line[at]) & 0xC0) == 0x80) ++at;
    }
    // For a line shorter than the columns, at equals its size and the result is an empty string,
    // which matches no notice.
    return line.substr(at);
}

class FoldOfRealCapture : public ::testing::TestWithParam<const char*> {};

// Walks the folded output and moves at through the whole output beside it: by one for an ordinary
// line, by the counted number for a notice. With A A A B folded to A, "repeated 2 more times", B,
// at goes 1, 3, 4 and ends at the size of the whole.
TEST_P(FoldOfRealCapture, FoldedLinesPlusFoldedAwayAreTheWholeOutput) {
    // Read through -f: a large output must not wait on an input still being written.
    std::vector<std::string> args = ARGS;
    args.insert(args.end(), {"-f", std::string(DROIDTAIL_REAL_LOGS) + "/" + GetParam()});
    std::vector<std::string> folded_args = args;
    folded_args.push_back("--fold");
    const auto whole = testing::output_lines(run_droidtail(args, "", WIDE).out);
    const auto folded = testing::output_lines(run_droidtail(folded_args, "", WIDE).out);
    const std::regex repeated("… repeated (\\d+) more times?");
    const std::regex frames("… (\\d+) framework frames");
    std::size_t at = 0;  // in `whole`
    std::size_t notices = 0;
    for (std::size_t i = 0; i < folded.size(); ++i) {
        std::smatch match;
        const std::string message = message_of(folded[i]);
        // regex_match has to cover the entire message, so a log line that merely contains such
        // words is compared as an ordinary line.
        if (std::regex_match(message, match, repeated)) {
            // Each folded-away line is the line shown before the notice, again.
            ++notices;
            for (int n = std::stoi(match[1]); n > 0; --n, ++at) {
                // Stops a notice that counts too many lines before whole is read past its end.
                ASSERT_LT(at, whole.size());
                EXPECT_EQ(whole[at], folded[i - 1]) << "line " << at;
            }
            continue;
        }
        if (std::regex_match(message, match, frames)) {
            ++notices;
            // Frames are folded away only from three upwards; a shorter run has to appear in full.
            EXPECT_GT(std::stoi(match[1]), 2);
            for (int n = std::stoi(match[1]); n > 0; --n, ++at) {
                ASSERT_LT(at, whole.size());
                EXPECT_EQ(classify_frame(message_of(whole[at])), FrameKind::FrameworkFrame) << whole[at];
            }
            continue;
        }
        ASSERT_LT(at, whole.size());
        // ASSERT, because after one mismatch the two outputs are out of step and each later
        // comparison would fail as well.
        ASSERT_EQ(folded[i], whole[at]) << "folded line " << i;
        ++at;
    }
    EXPECT_EQ(at, whole.size());
    // Without a single notice the comparison would pass on two identical outputs and prove nothing
    // about folding.
    EXPECT_GT(notices, 0u);
}

TEST_P(FoldOfRealCapture, FileAndJsonKeepEveryLine) {
    const std::string capture = std::string(DROIDTAIL_REAL_LOGS) + "/" + GetParam();
    const std::string dir = testing::make_temp_dir();
    const auto whole = run_droidtail({"-N", "-a", "-o", dir + "/whole.txt", "-f", capture}, "", WIDE);
    const auto folded = run_droidtail({"-N", "-a", "--fold", "-o", dir + "/folded.txt", "-f", capture}, "", WIDE);
    EXPECT_EQ(read_file(dir + "/folded.txt"), read_file(dir + "/whole.txt"));
    // The smaller console output shows that --fold did take effect in the run whose file has just
    // been found complete.
    EXPECT_LT(folded.out.size(), whole.out.size());
    EXPECT_EQ(run_droidtail({"--json", "-a", "--fold", "-f", capture}).out,
              run_droidtail({"--json", "-a", "-f", capture}).out);
}

INSTANTIATE_TEST_SUITE_P(RealLogs, FoldOfRealCapture,
                         ::testing::Values("thali-nexus5-android4.4.brief.log", "thali-nexus6-android5.1.brief.log",
                                           "emulator-android2.3-urho3d.brief.log", "mt8168-android13.brief.log",
                                           "mt8168-android13-media.threadtime.log"),
                         [](const auto& info) {
                             std::string name = info.param;
                             // Cuts at the first dot, so "thali-nexus5-android4.4.brief.log"
                             // becomes thali_nexus5_android4. Captures have to differ before that
                             // dot, since GoogleTest needs unique names made of letters, digits
                             // and underscores.
                             name = name.substr(0, name.find('.'));
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

// The W line has the same text as the repeats but another level, so it is shown. Of four framework
// frames in a row the first stays and three are folded; the later run of two stays whole.
TEST(Fold, ExactFoldsOfRepeatsAndFrames) {
    const std::string capture =
        "I/Net     (  10): retrying\n"
        "I/Net     (  10): retrying\n"
        "I/Net     (  10): retrying\n"
        "W/Net     (  10): retrying\n"
        "E/Crash   (  10): java.lang.IllegalStateException: boom\n"
        "E/Crash   (  10):     at com.example.App.run(App.java:1)\n"
        "E/Crash   (  10):     at android.os.Handler.handleCallback(Handler.java:733)\n"
        "E/Crash   (  10):     at android.os.Handler.dispatchMessage(Handler.java:95)\n"
        "E/Crash   (  10):     at android.os.Looper.loop(Looper.java:136)\n"
        "E/Crash   (  10):     at android.app.ActivityThread.main(ActivityThread.java:5017)\n"
        "E/Crash   (  10):     at com.example.App.main(App.java:9)\n"
        "E/Crash   (  10):     at java.lang.reflect.Method.invokeNative(Native Method)\n"
        "E/Crash   (  10):     at java.lang.reflect.Method.invoke(Method.java:515)\n"
        "I/Net     (  10): done\n";
    const auto result = run_droidtail({"-N", "--fold"}, capture, {{"COLUMNS", "100"}});
    // Drops the output's first line and compares the rest exactly, column padding included.
    EXPECT_EQ(result.out.substr(result.out.find('\n') + 1),
              "Net                   I  retrying\n"
              "                      I  … repeated 2 more times\n"
              "                      W  retrying\n"
              "Crash                 E  java.lang.IllegalStateException: boom\n"
              "                      E      at com.example.App.run(App.java:1)\n"
              "                      E      at android.os.Handler.handleCallback(Handler.java:733)\n"
              "                      E  … 3 framework frames\n"
              "                      E      at com.example.App.main(App.java:9)\n"
              "                      E      at java.lang.reflect.Method.invokeNative(Native Method)\n"
              "                      E      at java.lang.reflect.Method.invoke(Method.java:515)\n"
              "Net                   I  done\n");
}

// Input stays open while the notice is awaited, so neither a different line nor the end of input
// can bring it out; only the passing of time can. The five seconds are an upper limit for the
// wait, and finish comes after the check.
TEST(Fold, LiveRepeatsAreToldAfterASecondOfQuiet) {
    testing::RunningDroidtail droidtail({"-N", "--fold"}, {{"COLUMNS", "100"}});
    droidtail.send("I/Net     (  10): retrying\nI/Net     (  10): retrying\nI/Net     (  10): retrying\n");
    const std::string out = droidtail.read_until("more times", std::chrono::seconds(5));
    EXPECT_NE(out.find("… repeated 2 more times"), std::string::npos) << out;
    droidtail.finish();
}

}  // namespace
}  // namespace droidtail
