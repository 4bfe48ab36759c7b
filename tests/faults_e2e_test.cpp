#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "support/run_droidtail.h"

namespace droidtail {
namespace {

using namespace std::string_literals;

using testing::read_file;
using testing::run_droidtail;
using testing::RunningDroidtail;

const std::string NOTICE = "Capturing logcat messages\xE2\x80\xA6\n";
const std::string RESET = "\x1b[0m";

/// A line as -N shows it at the default widths: tag column of 20, badge, message.
std::string plain_line(const std::string& tag, char level, const std::string& message) {
    std::string padded = tag;
    padded.resize(20, ' ');
    return padded + "  " + level + "  " + message + "\n";
}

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
    const auto result =
        run_droidtail({"-o", dir + "/copy.txt"}, "W/Evil( 6): \x1b]52;c;cm0gLXJm\x07\x1b[2J\x1b[31mred\x1b[0m\x08\n");
    const std::string visible = "\xE2\x90\x9B]52;c;cm0gLXJm\xE2\x90\x87\xE2\x90\x9B[2J\x1b[31mred\x1b[0m\xE2\x90\x88\n";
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
        {"invalid and overlong UTF-8",
         "I/Bad( 1): \xC0\xAF\xE0\x80\xAF\xF8\x88\x80\x80\x80\xED\xA0\x80\xFF\n\xFE\xF0\x9F\n"},
        {"binary",
         "\x7f"
         "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0\x01\0\0\0\x10\x11\n"s},
        {"100 MB without a line end", std::string(100'000'000, 'y') + "\n"},
        {"backtracking start patterns",
         backtracking + repeated_braces + "\n" + backtracking + repeated_braces + " {x\n"},
    };
    for (const auto& [name, input] : cases) {
        const auto result = run_droidtail({"-N"}, input + after);
        EXPECT_EQ(result.status, 0) << name;
        EXPECT_NE(result.out.find("still here\n"), std::string::npos) << name;
    }
}

/// How the child's standard descriptors are set up: each one named is closed
/// (nullopt) or opened on the file named; standard input is otherwise on
/// /dev/null, and the outputs on pipes that the test reads.
using Layout = std::map<int, std::optional<std::string>>;

struct Child {
    pid_t pid = -1;
    int pipes[2] = {-1, -1};  ///< the read ends of standard output and standard error, -1 where there is none
};

Child start_child(const Layout& layout, const std::vector<std::string>& args) {
    Child child;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int write_ends[2] = {-1, -1};
    for (const int fd : {0, 1, 2}) {
        const auto set = layout.find(fd);
        if (set != layout.end() && !set->second) {
            posix_spawn_file_actions_addclose(&actions, fd);
        } else if (set != layout.end()) {
            posix_spawn_file_actions_addopen(&actions, fd, set->second->c_str(), fd == 0 ? O_RDONLY : O_WRONLY, 0);
        } else if (fd == 0) {
            posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDONLY, 0);
        } else {
            int ends[2];
            if (pipe2(ends, O_CLOEXEC)) throw std::runtime_error("pipe failed");
            child.pipes[fd - 1] = ends[0];
            write_ends[fd - 1] = ends[1];
            posix_spawn_file_actions_adddup2(&actions, ends[1], fd);
        }
    }
    std::vector<std::string> argv_text{DROIDTAIL_BINARY};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    auto argv = testing::pointers(argv_text);
    auto env_text = testing::child_environment({});
    auto envp = testing::pointers(env_text);
    const int rc = posix_spawn(&child.pid, DROIDTAIL_BINARY, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    for (const int end : write_ends) {
        if (end >= 0) ::close(end);
    }
    if (rc != 0) throw std::runtime_error("cannot start the binary");
    return child;
}

/// Reads the child's pipes to their end and waits for it; status -1 when it
/// has not ended within ten seconds.
testing::RunResult finish_child(Child& child) {
    testing::RunResult result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    pollfd fds[2] = {{child.pipes[0], POLLIN, 0}, {child.pipes[1], POLLIN, 0}};
    while ((fds[0].fd >= 0 || fds[1].fd >= 0) && std::chrono::steady_clock::now() < deadline) {
        if (::poll(fds, 2, 50) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !fds[i].revents) continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
            }
        }
    }
    int status = 0;
    while (::waitpid(child.pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (::waitpid(child.pid, &status, WNOHANG) == 0) {
        ::kill(child.pid, SIGKILL);
        ::waitpid(child.pid, nullptr, 0);
        result.status = -1;
    } else {
        result.status = testing::wait_status_to_code(status);
    }
    for (const pollfd& fd : fds) {
        if (fd.fd >= 0) ::close(fd.fd);
    }
    return result;
}

/// The binary run with the standard descriptors `closed` closed.
testing::RunResult run_with_closed(const std::vector<int>& closed, const std::vector<std::string>& args) {
    Layout layout;
    for (const int fd : closed) layout[fd] = std::nullopt;
    Child child = start_child(layout, args);
    return finish_child(child);
}

TEST(Faults, ClosedStandardDescriptorsReadAsEmptyAndWriteNowhere) {
    // A closed standard input is an empty one: the notice, then the end.
    const auto no_input = run_with_closed({0}, {"-N"});
    EXPECT_EQ(no_input.status, 0);
    EXPECT_EQ(no_input.out, NOTICE);
    EXPECT_EQ(no_input.err, "");
    // With all three closed, nothing may take their place (the interrupt pipe above all).
    EXPECT_EQ(run_with_closed({0, 1, 2}, {"-N"}).status, 0);
    EXPECT_EQ(run_with_closed({1, 2}, {"-N", "-o", "/dev/null"}).status, 0);
}

TEST(Faults, CtrlCEndsARunWhoseOutputNobodyReads) {
    RunningDroidtail running({"-N"});
    // More output than the pipe holds, and nobody reads it: the write blocks.
    running.send(many_lines(4000), false);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (running.unread_output() + 4096 < running.output_capacity() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GE(running.unread_output() + 4096, running.output_capacity());
    running.signal(SIGINT);
    EXPECT_EQ(running.wait_without_reading(std::chrono::seconds(20)), 0);
}

/// Whether `pid` has its SIGINT handler in place yet.
bool catches_interrupt(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("SigCgt:")) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGINT - 1)) & 1;
    }
    return false;
}

TEST(Faults, CtrlCWhileAFifoWaitsForItsOtherEndIsTheStopNotice) {
    const std::string dir = testing::make_temp_dir();
    const std::string fifo = dir + "/p";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // -f waits for a writer, -o for a reader.
    for (const auto& option : {"-f", "-o"}) {
        Child child = start_child({}, {"-N", option, fifo});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!catches_interrupt(child.pid) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // on into the open
        ::kill(child.pid, SIGINT);
        const auto result = finish_child(child);
        EXPECT_EQ(result.status, 0) << option;
        EXPECT_EQ(result.out, "droidtail stopped by user!\n") << option;
        EXPECT_EQ(result.err, "") << option;
    }
    std::filesystem::remove_all(dir);
}

TEST(Faults, HelpVersionAndCompletionThatCannotBeWrittenAreAnError) {
    for (const auto& word : {"--version", "--help", "--completion=bash"}) {
        Child child = start_child({{1, "/dev/full"}}, {word});
        const auto result = finish_child(child);
        EXPECT_EQ(result.status, 1) << word;
        EXPECT_EQ(result.err, "droidtail: write error: No space left on device\n") << word;
    }
}

TEST(Faults, ColumnsUpToTheLargestWidthCount) {
    const std::string message(300, 'm');
    const std::string input = "I/T( 1): " + message + "\n";
    const std::string unwrapped = NOTICE + plain_line("T", 'I', message);
    const std::pair<const char*, bool> cases[] = {{"1000001", true}, {"2147483647", true}, {"2147483648", false}};
    for (const auto& [columns, counts] : cases) {
        const auto result = run_droidtail({"-N"}, input, {{"COLUMNS", columns}});
        EXPECT_EQ(result.status, 0);
        // A value beyond the largest width is no width: 80 columns, so the message is wrapped.
        EXPECT_EQ(result.out == unwrapped, counts) << columns;
    }
}

TEST(Faults, EmptyNameOrVersionInTheProjectFileCountsAsMissing) {
    namespace fs = std::filesystem;
    const std::string dir = testing::make_temp_dir();
    const std::string binary = dir + "/droidtail";
    fs::copy_file(DROIDTAIL_BINARY, binary);
    const std::string path = dir + "/project.toml";
    const std::pair<const char*, std::string> cases[] = {
        {"[project]\nname = \"\"\nversion = \"1.0\"\n", "name not defined in " + path + "\n"},
        {"[project]\nname = \"droidtail\"\nversion = \"\"\n", "version not defined in " + path + "\n"},
    };
    for (const auto& [project, error] : cases) {
        std::ofstream(path, std::ios::trunc) << project;
        const auto result = run_droidtail({"-v"}, "", {}, binary);
        EXPECT_EQ(result.status, 1) << project;
        EXPECT_EQ(result.out, "") << project;
        EXPECT_EQ(result.err, error) << project;
    }
    fs::remove_all(dir);
}

TEST(Faults, PatternClassesAreUnicode) {
    // A DEBUG frame moves to the crashed app by the frame grammar: its blanks are debuggerd's
    // spaces, so a no-break space after "pc" makes no frame and the line keeps its own PID.
    const std::string start =
        "I/ActivityManager(  500): Start proc 1001:com.example.app/u0a77 for activity {com.example.app/.Main}\n";
    for (const auto& [gap, owner] : {std::pair<std::string, std::string>{" ", "1001 "}, {"\u00A0", "180  "}}) {
        const auto backtrace =
            run_droidtail({"-N", "-a", "-P", "com.example.app"},
                          start + "I/DEBUG(  180): #00 pc" + gap + "0000d5f8  /system/lib/libc.so\n");
        ASSERT_EQ(backtrace.status, 0) << backtrace.err;
        const std::size_t frame = backtrace.out.find("#00 pc");
        ASSERT_NE(frame, std::string::npos) << backtrace.out;
        const std::size_t line_start = backtrace.out.rfind('\n', frame) + 1;
        EXPECT_EQ(backtrace.out.substr(line_start, 5), owner) << backtrace.out.substr(line_start);
    }

    // \w takes a CJK character: the tag pattern matches the CJK tag.
    const auto tags = run_droidtail({"-N", "-t", "\\w+"}, "I/\u65E5\u5FD7( 1): cjk\nI/-( 2): dash\n");
    EXPECT_EQ(tags.out, NOTICE + "\u65E5\u5FD7" + std::string(16, ' ') + "  I  cjk\n");
}

TEST(Faults, WideCharactersTakeTwoCells) {
    // A tag of 18 CJK characters is 36 cells: cut to 9 of them and "…" in the 20 cells of its column.
    std::string tag;
    for (int i = 0; i < 18; ++i) tag += "\u6F22";
    std::string kept;
    for (int i = 0; i < 9; ++i) kept += "\u6F22";
    const auto column = run_droidtail({"-N"}, "I/" + tag + "( 1): m\n");
    EXPECT_EQ(column.out, NOTICE + kept + "\xE2\x80\xA6 " + "  I  m\n");

    // At 60 columns the message area is 35 cells: 17 wide characters a piece, none wider.
    const std::string chars[] = {"\u6F22", "\u5B57", "\u304B", "\U0001F600"};
    std::string message;
    for (int i = 0; i < 60; ++i) message += chars[i % 4];
    const auto piece = [&](int first, int count) {
        std::string text;
        for (int i = first; i < first + count; ++i) text += chars[i % 4];
        return text;
    };
    const std::string indent(22, ' ');
    const auto wrapped = run_droidtail({"-N"}, "I/x( 1): " + message + "\n", {{"COLUMNS", "60"}});
    EXPECT_EQ(wrapped.out, NOTICE + "x" + std::string(19, ' ') + "  I  " + piece(0, 17) + "\n" +  //
                               indent + "\u2560\u2550 " + piece(17, 17) + "\n" +                  //
                               indent + "\u2560\u2550 " + piece(34, 17) + "\n" +                  //
                               indent + "\u255A\u2550 " + piece(51, 9) + "\n");
}

TEST(HostileInput, LineLongerThanTheLimitIsCutOnceWithAMark) {
    constexpr std::size_t LIMIT = 16u << 20;
    const std::string header = "I/Big( 2): ";
    struct Case {
        const char* name;
        std::string line;  // without its line end
        std::size_t kept;  // bytes of it shown
        std::size_t dropped;
    };
    const Case cases[] = {
        // What follows the limit looks like a record of its own: it must not become one.
        {"rest like a record", header + std::string(LIMIT - header.size(), 'x') + "I/Forged( 3): forged", LIMIT, 20},
        // A character across the limit is left out whole.
        {"character across the limit", header + std::string(LIMIT - header.size() - 1, 'x') + "\u65E5" + "tail",
         LIMIT - 1, 7},
    };
    for (const Case& c : cases) {
        const auto result = run_droidtail({"-N"}, c.line + "\nI/After( 4): still here\n", {{"COLUMNS", "2147483647"}});
        EXPECT_EQ(result.status, 0) << c.name;
        const std::string expected = NOTICE +
                                     plain_line("Big", 'I',
                                                c.line.substr(header.size(), c.kept - header.size()) +
                                                    "\xE2\x80\xA6 [" + std::to_string(c.dropped) + " bytes left out]") +
                                     plain_line("After", 'I', "still here");
        EXPECT_TRUE(result.out == expected) << c.name << ": " << result.out.substr(result.out.size() - 200);
    }
}

}  // namespace
}  // namespace droidtail
