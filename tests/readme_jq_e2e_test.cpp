// The README's jq examples run as written, on a small capture, where jq is installed.

#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "support/run_droidtail.h"

namespace droidtail {
namespace {

// A start and a death of PID 2420 with two records between, one of them empty, and a record of a named user.
const std::string CAPTURE =
    "12-09 17:03:12.000  1000   500   510 I ActivityManager: Start proc 2420:com.ex/u0a86 for activity "
    "{com.ex/.Main}\n"
    "12-09 17:03:12.100 10086  2420  2420 I App: one\n"
    "12-09 17:03:12.200 10086  2420  2431 W App:\n"
    "12-09 17:03:12.300 shell  3000  3000 D Sh: from a shell\n"
    "12-09 17:03:12.400  1000   500   510 I ActivityManager: Process com.ex (pid 2420) has died\n";

/// What each example's filter keeps of CAPTURE, by the filter.
const std::map<std::string, int> EXPECTED_LINES = {
    {"select(.event)", 2}, {"select(.pid == 2420)", 4}, {"select(.uid == \"shell\")", 1}};

std::string output_of(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

TEST(ReadmeJq, EveryExampleKeepsWhatItSays) {
    if (std::system("jq --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "jq is not installed";
    const std::string dir = testing::make_temp_dir();
    std::ofstream(dir + "/cap.log") << CAPTURE;
    std::istringstream readme(testing::read_file(std::string(DROIDTAIL_SOURCE_DIR) + "/README.md"));
    const std::string example = "droidtail --json -a < cap.log | jq -c '";
    int examples = 0;
    for (std::string line; std::getline(readme, line);) {
        if (!line.starts_with(example)) continue;
        const std::string filter = line.substr(example.size(), line.find('\'', example.size()) - example.size());
        ASSERT_TRUE(EXPECTED_LINES.contains(filter)) << "an example this test does not know: " << line;
        const std::string command = "cd '" + dir + "' && '" + DROIDTAIL_BINARY + "' " +
                                    line.substr(std::string("droidtail ").size(), line.find(" #") - 10) +
                                    " 2>/dev/null";
        const std::string out = output_of(command);
        int lines = 0;
        for (const char c : out) lines += c == '\n';
        EXPECT_EQ(lines, EXPECTED_LINES.at(filter)) << line << "\n" << out;
        ++examples;
    }
    EXPECT_EQ(examples, static_cast<int>(EXPECTED_LINES.size()));
}

}  // namespace
}  // namespace droidtail
