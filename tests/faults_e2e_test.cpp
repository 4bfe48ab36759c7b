#include <csignal>

#include <gtest/gtest.h>

#include "support/run_droidtail.h"

namespace droidtail {
namespace {

using namespace std::string_literals;

using testing::read_file;
using testing::run_droidtail;
using testing::RunningDroidtail;

std::string many_lines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "I/Busy( 7): line " + std::to_string(i) + "\n";
    return text;
}

TEST(Faults, ReaderOfStandardOutputGoingAwayEndsTheRunQuietly) {
    const std::string dir = testing::make_temp_dir();
    RunningDroidtail running({"-o", dir + "/copy.txt"});
    running.send("I/Busy( 7): first\n");
    running.read_until("first");
    running.close_output();
    running.send(many_lines(20000));
    const auto result = running.finish(std::chrono::seconds(10));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    // The copy holds every line written before the console failed, and the
    // line that met the closed console too.
    const std::string copy = read_file(dir + "/copy.txt");
    EXPECT_NE(copy.find("first\n"), std::string::npos) << copy;
    EXPECT_TRUE(copy.ends_with(" I  line 0\n")) << copy;
}

TEST(Faults, OutputFileThatCannotBeOpened) {
    const auto result = run_droidtail({"-o", "/nonexistent-dir/copy.txt"}, "I/T( 1): m\n");
    EXPECT_NE(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("'/nonexistent-dir/copy.txt'"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("No such file or directory"), std::string::npos) << result.err;
}

TEST(Faults, OutputFileThatCannotBeWrittenIsReportedOnce) {
    const auto result = run_droidtail({"-N", "-o", "/dev/full"}, "I/T( 1): one\nI/T( 1): two\n");
    EXPECT_NE(result.status, 0);
    EXPECT_EQ(result.err, "droidtail: cannot write to output file '/dev/full': No space left on device\n");
    // The console got the line before the copy failed, and was flushed and closed.
    EXPECT_NE(result.out.find("one\n"), std::string::npos);
}

TEST(Faults, TerminationSignalsKeepEveryLineOfTheCopy) {
    for (const int signal_number : {SIGTERM, SIGHUP}) {
        const std::string dir = testing::make_temp_dir();
        RunningDroidtail running({"-o", dir + "/copy.txt"});
        running.send(many_lines(100));
        running.read_until("line 99\n");
        running.signal(signal_number);
        running.finish();
        // Line 99 reached the console, so every earlier line was already handed to the
        // copy (the console is written first): none of them may be lost.
        const std::string copy = read_file(dir + "/copy.txt");
        EXPECT_NE(copy.find("line 0\n"), std::string::npos) << signal_number;
        EXPECT_NE(copy.find("line 98\n"), std::string::npos) << signal_number;
    }
}

TEST(TerminalSafety, OnlyColourSequencesReachTheConsoleAndTheFile) {
    const std::string dir = testing::make_temp_dir();
    const auto result = run_droidtail({"-o", dir + "/copy.txt"},
                                      "W/Evil( 6): \x1b]52;c;cm0gLXJm\x07\x1b[2J\x1b[31mred\x1b[0m\x08\n");
    const std::string visible =
        "\xE2\x90\x9B]52;c;cm0gLXJm\xE2\x90\x87\xE2\x90\x9B[2J\x1b[31mred\x1b[0m\xE2\x90\x88\n";
    EXPECT_EQ(read_file(dir + "/copy.txt"), "Evil" + std::string(17, ' ') + " W  " + visible);
    ASSERT_GE(result.out.size(), visible.size());
    EXPECT_EQ(result.out.substr(result.out.size() - visible.size()), visible);
}

TEST(HostileInput, NothingIsLostAfterAPathologicalLine) {
    const std::string after = "I/After( 2): still here\n";
    const std::string backtracking = "I/ActivityManager( 1): Start proc 1:a/b for ";
    std::string repeated_braces;
    for (int i = 0; i < 5000; ++i) repeated_braces += " {";
    const std::pair<const char*, std::string> cases[] = {
        {"10 MB line", "I/Big( 1): " + std::string(10'000'000, 'x') + "\n"},
        {"NUL bytes", "I/Nul( 1): a\0b\0\n\0\0\n"s},
        {"invalid and overlong UTF-8", "I/Bad( 1): \xC0\xAF\xE0\x80\xAF\xF8\x88\x80\x80\x80\xED\xA0\x80\xFF\n\xFE\xF0\x9F\n"},
        {"binary", "\x7f" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0\x01\0\0\0\x10\x11\n"s},
        {"100 MB without a line end", std::string(100'000'000, 'y') + "\n"},
        {"backtracking start patterns", backtracking + repeated_braces + "\n" + backtracking + repeated_braces + " {x\n"},
    };
    for (const auto& [name, input] : cases) {
        const auto result = run_droidtail({"-N"}, input + after);
        EXPECT_EQ(result.status, 0) << name;
        EXPECT_NE(result.out.find("still here\n"), std::string::npos) << name;
    }
}

}  // namespace
}  // namespace droidtail
