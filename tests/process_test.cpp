/*
 * Runs real child processes, mostly small shell scripts, through run_captured, run_uncaptured and
 * ChildProcess. The first collects both output streams up to a bound, the second gives back just
 * the exit status, and the third streams standard output through a LineReader while keeping the
 * end of standard error. The tests cover output that would fill a pipe, failed launches and deaths
 * by signal. The last group forks, because an interrupt can be taken once per process, and checks
 * that Ctrl-C ends each kind of wait.
 */
#include "input/child_process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <fstream>

#include "input/line_reader.h"
#include "output/interrupt.h"
#include "support/run_droidtail.h"

namespace droidtail {
namespace {

using Argv = std::vector<std::string>;

TEST(RunCaptured, KeepsStdoutStderrAndStatusApart) {
    const CapturedRun run = run_captured({"sh", "-c", "printf 'out\\n'; printf 'err' >&2; exit 3"});
    EXPECT_EQ(run.out, "out\n");
    EXPECT_EQ(run.err, "err");
    EXPECT_EQ(run.exit_status, 3);
}

TEST(RunCaptured, PassesWordsVerbatimWithoutAShell) {
    // printf repeats its format for each further word, so every argument shows in brackets of its
    // own. A shell in between would have split "a b", run echo and expanded the star.
    const CapturedRun run = run_captured({"printf", "[%s]", "a b", "$(echo x)", ";", "*"});
    EXPECT_EQ(run.out, "[a b][$(echo x)][;][*]");
}

// Reading standard output to its end first would deadlock: the child would wait for room in the
// full standard error pipe while the parent waited for output not yet written. Both streams have
// to be drained together.
TEST(RunCaptured, ChildFillingStderrFirstCannotBlock) {
    // Far more than a pipe holds, on standard error before anything on standard output.
    const CapturedRun run = run_captured({"sh", "-c", "head -c 3000000 /dev/zero >&2; head -c 2000000 /dev/zero"});
    EXPECT_EQ(run.err.size(), 3000000u);
    EXPECT_EQ(run.out.size(), 2000000u);
    EXPECT_EQ(run.exit_status, 0);
}

TEST(RunCaptured, OutputPastTheBoundEndsTheChild) {
    struct Case {
        const char* name;
        std::string body;
        // Null marks the case that must succeed: the bound itself is still allowed, and one byte
        // more is an error.
        const char* too_large;  ///< the stream named in the error, or nullptr when all is kept
    };
    const std::string bound = std::to_string(MAX_CAPTURED_BYTES);
    const Case cases[] = {
        {"exactly the bound", "head -c " + bound + " /dev/zero", nullptr},
        {"a byte past it", "head -c " + std::to_string(MAX_CAPTURED_BYTES + 1) + " /dev/zero", "standard output"},
        {"standard output without end", "exec yes", "standard output"},
        {"standard error without end", "exec yes >&2", "standard error"},
    };
    const std::string pid_file = testing::make_temp_dir() + "/pid";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The shell writes its PID to a file before the body runs, so nothing is added to the
        // captured output. In the endless cases exec keeps that PID for yes, so the check below
        // looks at the process that was writing.
        const std::string script = "echo $$ > " + pid_file + "; " + c.body;
        if (!c.too_large) {
            // The bytes of head must arrive complete, with none cut off at the bound.
            EXPECT_EQ(run_captured({"sh", "-c", script}).out.size(), MAX_CAPTURED_BYTES);
            continue;
        }
        try {
            run_captured({"sh", "-c", script});
            ADD_FAILURE() << "no error";
        } catch (const OutputTooLarge& error) {
            EXPECT_EQ(std::string(error.what()),
                      "the output of sh -c " + script + " is too large (more than 8 MiB on its " + c.too_large + ")");
        }
        // Ended and reaped: no such process any more.
        const pid_t pid = std::stoi(testing::read_file(pid_file));
        // Signal 0 sends nothing and just asks whether the process exists. A child that had ended
        // but was not waited for would still be found, so ESRCH shows that both were done.
        EXPECT_EQ(::kill(pid, 0), -1);
        EXPECT_EQ(errno, ESRCH);
    }
}

TEST(RunCaptured, StandardInputIsDevNull) {
    // With /dev/null as its input cat ends at once; an input shared with the test run could keep
    // it waiting.
    const CapturedRun run = run_captured({"sh", "-c", "readlink /proc/$$/fd/0; cat; echo end"});
    EXPECT_EQ(run.out, "/dev/null\nend\n");
}

// The shell's convention for a death by signal: SIGKILL is 9, so the status is 137.
TEST(RunCaptured, ChildEndedBySignalGives128PlusSignal) {
    EXPECT_EQ(run_captured({"sh", "-c", "kill -9 $$"}).exit_status, 128 + 9);
}

TEST(RunCaptured, LaunchFailuresCarryTheSystemsDescription) {
    const std::string dir = testing::make_temp_dir();
    // The file exists but gets no execute bit, so the launch fails for another reason than a
    // missing program. The statuses follow the shell: 127 for not found, 126 for found but not
    // runnable.
    const std::string not_executable = dir + "/adb";
    std::ofstream(not_executable) << "#!/bin/sh\n";
    ::chmod(not_executable.c_str(), 0644);

    struct Case {
        std::string program;
        std::string message;
        int status;
    };
    for (const Case& c :
         {Case{"droidtail-no-such-program", "cannot run droidtail-no-such-program: No such file or directory", 127},
          Case{not_executable, "cannot run " + not_executable + ": Permission denied", 126}}) {
        SCOPED_TRACE(c.program);
        try {
            run_captured({c.program, "devices"});
            ADD_FAILURE() << "no LaunchError";
        } catch (const LaunchError& error) {
            EXPECT_EQ(error.what(), c.message);
            EXPECT_EQ(error.exit_status(), c.status);
        }
        // The two other ways to start a program must report the failure in the same way,
        // ChildProcess already from its constructor.
        EXPECT_THROW(run_uncaptured({c.program}), LaunchError);
        EXPECT_THROW(ChildProcess({c.program}, ChildProcess::Input::DevNull), LaunchError);
    }
}

TEST(RunUncaptured, ReturnsTheExitStatus) { EXPECT_EQ(run_uncaptured({"sh", "-c", "exit 5"}), 5); }

TEST(ChildProcess, StreamsStdoutKeepsStderrAndReportsTheExitOnce) {
    ChildProcess child({"sh", "-c", "echo one; echo said >&2; echo two; echo more >&2; exit 4"},
                       ChildProcess::Input::DevNull);
    // The child is declared before the reader, so it is destroyed after the ChildOutput that was
    // made from it.
    LineReader reader(std::make_unique<ChildOutput>(child), LineEnds::Lf);
    std::string line;
    ASSERT_TRUE(reader.read_line(line));
    EXPECT_EQ(line, "one");
    ASSERT_TRUE(reader.read_line(line));
    EXPECT_EQ(line, "two");
    // The end of standard output comes first and the status is asked for afterwards; a wait before
    // reading could stall on a child with more to write than the pipe holds.
    EXPECT_FALSE(reader.read_line(line));
    EXPECT_EQ(child.wait(), 4);
    // The status is kept once the child has been reaped, so asking again gives the same 4.
    EXPECT_EQ(child.try_wait(), 4);
    EXPECT_EQ(child.error_output(), "said\nmore\n");
}

TEST(ChildProcess, StderrFilledWhileStreamingCannotBlockAndKeepsItsLastLines) {
    // Far more than a pipe holds on standard error, before the one line of output.
    ChildProcess child(
        {"sh", "-c", "i=0; while [ $i -lt 40000 ]; do echo \"error line $i\"; i=$((i+1)); done >&2; echo out"},
        ChildProcess::Input::DevNull);
    LineReader reader(std::make_unique<ChildOutput>(child), LineEnds::Lf);
    std::string line;
    ASSERT_TRUE(reader.read_line(line));
    EXPECT_EQ(line, "out");
    EXPECT_FALSE(reader.read_line(line));
    EXPECT_EQ(child.wait(), 0);
    const std::string& kept = child.error_output();
    EXPECT_LE(kept.size(), ChildProcess::MAX_ERROR_BYTES);
    EXPECT_GT(kept.size(), ChildProcess::MAX_ERROR_BYTES - 20);
    EXPECT_EQ(kept.rfind("error line ", 0), 0u);  // cut at a line start
    // When space runs out the oldest lines go, and the last one written must be there whole.
    EXPECT_TRUE(kept.ends_with("error line 39999\n"));
}

TEST(ChildProcess, RunningChildHasNoStatusYet) {
    // The sleep is far longer than the step to the next line, so the child is still running when
    // it is asked for its status.
    ChildProcess child({"sleep", "5"}, ChildProcess::Input::DevNull);
    EXPECT_EQ(child.try_wait(), std::nullopt);
}

TEST(ChildProcess, ChildGetsSigpipeEvenWhenWeIgnoreIt) {
    // The program ignores SIGPIPE for itself; a child whose reader has gone must still end.
    auto previous = std::signal(SIGPIPE, SIG_IGN);
    ChildProcess child({"yes"}, ChildProcess::Input::DevNull);
    // This must come before the wait: with the read end still open, yes would fill the pipe and
    // stay blocked there.
    child.close_stdout();
    EXPECT_EQ(child.wait(), 128 + SIGPIPE);
    // The setting belongs to the whole test process, so it is put back for the tests that follow.
    std::signal(SIGPIPE, previous);
}

// Ctrl-C must end every wait; the interrupt is one-shot per process, so each
// case runs in a forked process of its own.
void expect_interrupted(void (*wait)()) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);  // so that the sleeping children can be ended with it
        // The handler is installed after the fork, so the test program itself keeps its own way of
        // handling SIGINT.
        install_interrupt_handler();
        try {
            wait();
        } catch (const Interrupted&) {
            // _Exit leaves without running exit handlers or flushing buffers copied from the test
            // program. 42 stands for the expected exception; a wait that returns or throws
            // something else gives 1.
            std::_Exit(42);
        } catch (...) {}
        std::_Exit(1);
    }
    int status = 0;
    // The forked process is reaped first; its process group, which has the same number as its PID,
    // is then killed to end a sleep that is still running.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::kill(-pid, SIGKILL);
    // The exit status means something just after a normal exit, so a process that SIGINT killed
    // outright counts as a failure.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 42) << "wait status " << status;
}

// $PPID is the forked process that started the shell. The first sleep gives it time to enter its
// wait, and the last one keeps the shell alive well after the signal, so a wait that ends early
// was ended by the interrupt and not by the child.
const char* const SIGNAL_PARENT_THEN_SLEEP = "sleep 0.2; kill -INT $PPID; sleep 5";

TEST(Interrupt, EndsACapturedRun) {
    // The lambda captures nothing, so it converts to the plain function pointer that
    // expect_interrupted takes.
    expect_interrupted([] { run_captured({"sh", "-c", SIGNAL_PARENT_THEN_SLEEP}); });
}

TEST(Interrupt, EndsTheWaitForAnUncapturedRun) {
    expect_interrupted([] { run_uncaptured({"sh", "-c", SIGNAL_PARENT_THEN_SLEEP}); });
}

TEST(Interrupt, EndsAChildsWait) {
    expect_interrupted([] {
        // Standard output is not read here, so the interrupt has to end wait() itself and not a
        // read.
        ChildProcess child({"sh", "-c", SIGNAL_PARENT_THEN_SLEEP}, ChildProcess::Input::DevNull);
        child.wait();
    });
}

}  // namespace
}  // namespace droidtail
