// Following an app whose start the capture does not hold, through the built
// program: a file is read once first for the PIDs the system's lines name; a
// pipe, which cannot be read twice, says at its end what it named.

#include <gtest/gtest.h>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/json_ids.h"
#include "support/run_droidtail.h"

namespace droidtail {
namespace {

using testing::RunResult;

const std::string CAPTURE = std::string(DROIDTAIL_REAL_LOGS) + "/mt8168-android13.threadtime.log";
const std::string NOTE = "com.android.systemui: following PID 2420 (named by the capture's process records)\n";

/// The run's output with standard input read from `path` (a regular file, as `< FILE` gives it).
RunResult run_on_file(const std::vector<std::string>& args, const std::string& path) {
    std::string command = "'" + std::string(DROIDTAIL_BINARY) + "'";
    for (const auto& arg : args) command += " '" + arg + "'";
    const std::string dir = testing::make_temp_dir();
    command += " < '" + path + "' > '" + dir + "/out' 2> '" + dir + "/err'";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, testing::read_file(dir + "/out"),
            testing::read_file(dir + "/err")};
}

std::size_t records_of_pid(const std::string& json_lines, long long pid) {
    std::istringstream lines(json_lines);
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line);) {
        const auto object = nlohmann::json::parse(line);
        count += !object.contains("event") && testing::id_text(object.at("pid")) == std::to_string(pid);
    }
    return count;
}

TEST(FollowCapture, AFileShowsTheAppFromItsFirstLineAndSaysWhy) {
    const RunResult result = run_on_file({"--json", "-N", "com.android.systemui"}, CAPTURE);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find(NOTE), std::string::npos) << result.err;
    EXPECT_EQ(records_of_pid(result.out, 2420), 950u);
    // -f reads the same file the same way.
    const RunResult named = testing::run_droidtail({"--json", "-N", "-f", CAPTURE, "com.android.systemui"});
    EXPECT_EQ(named.out, result.out);
    EXPECT_NE(named.err.find(NOTE), std::string::npos) << named.err;
}

TEST(FollowCapture, APipeSaysAtItsEndWhatItNamed) {
    // Without the events buffer's records, whose am_proc_start is a start of it.
    std::string capture;
    std::istringstream lines(testing::read_file(CAPTURE));
    for (std::string line; std::getline(lines, line);) {
        if (line.find(" am_proc_") == std::string::npos) capture += line + "\n";
    }
    const RunResult result = testing::run_droidtail({"-N", "com.android.systemui"}, capture);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err,
              "com.android.systemui never started in this input; it named PID 2420 for it: droidtail 2420 < FILE "
              "follows it\n");
    EXPECT_EQ(result.out.find("2420"), std::string::npos);
}

// A PID is reused after its process dies: what came before the death was another process's.
TEST(FollowCapture, AReusedPidIsFollowedFromItsLastDeath) {
    const std::string path = testing::make_temp_dir() + "/reused.log";
    std::ofstream(path) << "I/Other(   77): another process's line\n"
                           "I/ActivityManager(  500): Killing 77:com.other/u0a1 (adj 900): empty\n"
                           "I/App(   77): the app's own line\n"
                           "I/ActivityManager(  500): Changes in ProcessRecord{1a 77:com.ex/u0a2}: 4\n";
    const RunResult result = run_on_file({"-N", "-P", "com.ex"}, path);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "com.ex: following PID 77 (named by the capture's process records)\n");
    EXPECT_EQ(result.out.find("another process's line"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("77    App                   I  the app's own line\n"), std::string::npos) << result.out;
}

}  // namespace
}  // namespace droidtail
