// NO_COLOR, the common switch of command-line tools, does what -N does: the same
// bytes on the console and in every status message, StrictMode (and, with -g, GC)
// highlighting kept as -N keeps it; an empty NO_COLOR changes nothing.
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/command_line.h"
#include "support/fake_adb.h"
#include "support/pty_run.h"
#include "support/run_droidtail.h"
#include "utils/metadata.h"

namespace droidtail {
namespace {

using testing::EnvChanges;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::RunResult;
using Words = std::vector<std::string>;

const EnvChanges NO_COLOR{{"NO_COLOR", "1"}, {"COLUMNS", "200"}};
const EnvChanges EMPTY_NO_COLOR{{"NO_COLOR", ""}, {"COLUMNS", "200"}};
const EnvChanges COLORS{{"NO_COLOR", std::nullopt}, {"COLUMNS", "200"}};

Words with_no_color_flag(Words args) {
    args.insert(args.begin(), "-N");
    return args;
}

TEST(NoColorVariable, PipedOutputAsWithTheFlag) {
    const std::string log = testing::read_test_data("follow/lifecycle.log");
    for (const Words& args :
         {Words{"com.example.app"}, Words{"-g", "-P", "-p", "com.example.app"}, Words{"-a", "-S"}}) {
        SCOPED_TRACE(args.front());
        const RunResult plain = testing::run_droidtail(args, log, NO_COLOR);
        EXPECT_EQ(plain.status, 0);
        EXPECT_EQ(plain.out, testing::run_droidtail(with_no_color_flag(args), log, COLORS).out);
        // The escape sequences left are the highlighting that -N keeps too.
        std::istringstream lines(plain.out);
        for (std::string line; std::getline(lines, line);) {
            if (line.find('\x1b') == std::string::npos) continue;
            const bool gc = args.front() == "-g" && line.find("GC_CONCURRENT") != std::string::npos;
            EXPECT_TRUE(gc || line.find("StrictMode policy violation") != std::string::npos) << line;
        }
        // An empty NO_COLOR is no request: colours as without it.
        const RunResult colored = testing::run_droidtail(args, log, EMPTY_NO_COLOR);
        EXPECT_EQ(colored.out, testing::run_droidtail(args, log, COLORS).out);
        EXPECT_NE(colored.out, plain.out);
    }
}

// Without colours, every line of a banner starts with its bar, a wrapped PID line too.
TEST(NoColorBanner, AWrappedPidLineKeepsItsBar) {
    std::string bars;
    for (int i = 0; i < 24; ++i) bars += "\xE2\x96\x93";
    const RunResult run = testing::run_droidtail(
        {"-N", "com.example.app"}, "I/ActivityManager(  500): Start proc 6991:com.example.app/u0a10 for activity x\n",
        {{"COLUMNS", "40"}});
    const auto lines = testing::output_lines(run.out);
    ASSERT_EQ(lines.size(), 9u) << run.out;
    EXPECT_EQ(lines[5], bars + " PID: 6991   UID");
    EXPECT_EQ(lines[6], bars + " : -----   GIDs:");
    EXPECT_EQ(lines[7], bars + "  -----");
    for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_TRUE(lines[i].starts_with(bars)) << lines[i];
}

TEST(NoColorVariable, LiveStatusMessagesAndErrorsAsWithTheFlag) {
    testing::FakeAdb fake;
    fake.out("devices", "List of devices attached\nemulator-5554\tdevice\n\n")
        .out("logcat", "I/Tag  (  100): hello\n")
        .hold("logcat", 1);
    EnvChanges env = fake.env();
    env.insert(NO_COLOR.begin(), NO_COLOR.end());
    const RunResult plain = testing::run_in_pty({}, env);
    EXPECT_EQ(plain.status, 0);
    EXPECT_THAT(plain.out,
                HasSubstr("Found Device #0: AdbDevice { device_id = 'emulator-5554', device_state = Device }\n"));
    EXPECT_THAT(plain.out, HasSubstr("hello"));
    EXPECT_THAT(plain.out, Not(HasSubstr("\x1b")));
    EnvChanges flag_env = fake.env();
    flag_env.insert(COLORS.begin(), COLORS.end());
    EXPECT_EQ(plain.out, testing::run_in_pty({"-N"}, flag_env).out);

    // No device: the two error lines on standard error, bare.
    testing::FakeAdb none;
    none.out("devices", "List of devices attached\n\n");
    env = none.env();
    env.insert(NO_COLOR.begin(), NO_COLOR.end());
    const RunResult no_device = testing::run_in_pty({}, env, {.separate_stderr = true});
    EXPECT_EQ(no_device.status, 2);
    EXPECT_EQ(no_device.err,
              "ERROR: not connected\nADB cannot find any attached devices, attach a device and try again!\n");
}

TEST(NoColorVariable, HelpIsPlainOnATerminalToo) {
    const Metadata metadata = read_metadata(std::string(DROIDTAIL_SOURCE_DIR) + "/project.toml");
    EXPECT_EQ(testing::run_in_pty({"-h"}, NO_COLOR).out, format_cli_help(metadata, false));
    EXPECT_EQ(testing::run_in_pty({"-h"}, EMPTY_NO_COLOR).out, format_cli_help(metadata, true));
}

}  // namespace
}  // namespace droidtail
