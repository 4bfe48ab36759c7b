// droidtail on real device captures: for an application of each capture, the
// start and death banners it must show, and exactly that application's lines.

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "support/run_droidtail.h"
#include "utils/pattern.h"
#include "utils/text.h"

namespace droidtail {
namespace {

struct RealCapture {
    const char* file;
    const char* package;
    /// Every banner in order: S (start) or D (death) and its PID. Deaths of
    /// other processes get a banner too.
    const char* banners;
};

const RealCapture CAPTURES[] = {
    // Android 4.4, pid= uid= gids= starts.
    {"thali-nexus5-android4.4.brief.log", "com.test.thalitest",
     "D1907 D1958 S2598 D1700 D1984 D1885 D2084 D1738 D2425 D2263 D2442 D2598 D2676 D2545 D2504 D2472 D2872 D1659 "
     "D2712 D2923 D1293"},
    // Android 5.1, starts without braces.
    {"thali-nexus6-android5.1.brief.log", "com.test.thalitest", "S3195 D2636 D2715 D2805 D2736 D2309 D2836"},
    // Samsung 4.4: the only start is dalvik's, the death carries an adj.
    {"thali-galaxys5mini-android4.4.brief.log", "com.test.thalitest",
     "S7242 D6200 D6273 D6347 D6367 D5616 D6329 D6343 D6010 D6292 D6187 D6223 D6553 D7242"},
    // Android 13, braced starts; the media process lives twice.
    {"mt8168-android13.brief.log", "android.process.media", "S5980 D5980 S6107 D6107"},
    // Android 2.3 emulator.
    {"emulator-android2.3-urho3d.brief.log", "com.googlecode.urho3d", "S352"},
    // A kill of the whole process record, then its death.
    {"emulator-anr-androidyue.brief.log", "com.example.androidyue.bitmapdemo", "D1054 D4109 D4109"},
};

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

std::string trim(std::string_view text) {
    const auto begin = text.find_first_not_of(' ');
    return begin == std::string_view::npos ? ""
                                           : std::string(text.substr(begin, text.find_last_not_of(' ') - begin + 1));
}

// A rough reading of the capture, independent of droidtail's own patterns: which
// lines start or end the package's process, and which PIDs the other lines have.
const Regex RECORD(R"(^([A-Z])/(.+?)\( *(\d+)\): (.*?)$)");
const Regex EMPTY_RECORD(R"(^[A-Z]/.+?\( *(\d+)\):$)");
const Regex ANY_START(
    R"(Start proc (?:(\d+):([\w.:]+)/|([\w.:]+) for .*pid=(\d+))|^E/dalvikvm\( *(\d+)\): >>>>> ([\w.:]+) \[)");
const Regex ANY_DEATH(
    R"(^(?:Killing (?:ProcessRecord\{\w+ )?(\d+):|No longer want \S+ \(pid (\d+)|Process \S+ \(pid (\d+)))");

std::string first_set(const RegexMatch& match, std::initializer_list<std::size_t> groups) {
    for (const std::size_t group : groups) {
        if (!match.group(group).empty()) return std::string(match.group(group));
    }
    return "";
}

/// The PIDs of the capture's lines that follow the package, in order: its own,
/// and those of the system's report of an ANR in it (the lines of the "ANR in"
/// record's PID and tag that come right after it).
std::vector<std::string> expected_line_pids(const std::string& capture, const std::string& package) {
    std::vector<std::string> pids;
    std::set<std::string> followed;
    std::string anr_pid_and_tag;
    std::string last_pid;  // of the record above: a line that is no record continues it
    for (const auto& raw : split_lines(capture)) {
        const std::string line = std::string(strip_unicode_space(decode_utf8_lossy(raw)));
        const auto record = RECORD.match(line);
        if (!record) {
            // A record of an empty message is shown by no column; the lines after it continue it.
            if (const auto empty = EMPTY_RECORD.match(line)) {
                last_pid = empty->group(1);
                continue;
            }
            if (line.starts_with("---------")) last_pid.clear();
            if (!line.empty() && followed.contains(last_pid)) pids.push_back(last_pid);
            continue;
        }
        last_pid = record->group(3);
        const std::string pid_and_tag = std::string(record->group(3)) + "/" + trim(record->group(2));
        if (record->group(2) == "ActivityManager" && record->group(4) == "ANR in " + package)
            anr_pid_and_tag = pid_and_tag;
        if (pid_and_tag != anr_pid_and_tag) anr_pid_and_tag.clear();

        if (const auto start = ANY_START.search(line)) {
            if (first_set(*start, {2, 3, 6}) == package) followed.insert(first_set(*start, {1, 4, 5}));
            continue;
        }
        if (const auto death = ANY_DEATH.match(record->group(4))) {
            followed.erase(first_set(*death, {1, 2, 3}));
            continue;
        }
        if (followed.contains(std::string(record->group(3))) || !anr_pid_and_tag.empty()) {
            pids.emplace_back(record->group(3));
        }
    }
    return pids;
}

class RealLogs : public ::testing::TestWithParam<RealCapture> {};

TEST_P(RealLogs, FollowsTheApplication) {
    const RealCapture& c = GetParam();
    const std::string capture = testing::read_file(std::string(DROIDTAIL_REAL_LOGS) + "/" + c.file);
    ASSERT_FALSE(capture.empty()) << c.file;
    const auto result = testing::run_droidtail({"-N", "-P", c.package}, capture, {{"COLUMNS", "100000"}});
    ASSERT_EQ(result.status, 0) << result.err;

    std::vector<std::string> banners;
    std::vector<std::string> line_pids;
    std::string current_start;
    bool in_anr = false;
    const Regex start_pid_line(R"(^▓+ PID: (\d+)   UID: )");
    const Regex death_line(R"(^▒+ Process (\S+) \(PID: (\d+)\) ended$)");
    const auto lines = split_lines(result.out);
    for (std::size_t i = 1; i < lines.size(); ++i) {  // the first line is the notice
        const std::string& line = lines[i];
        if (const auto m = start_pid_line.match(line)) {
            current_start = std::string(m->group(1));
            banners.push_back("S" + current_start);
        } else if (const auto d = death_line.match(line)) {
            banners.push_back("D" + std::string(d->group(2)));
        } else if (line.starts_with("\xE2\x94\x81")) {
            in_anr = line.ends_with("ANR");  // the marker before a crash or ANR report
        } else if (!line.starts_with("▓") && !line.starts_with("▒")) {
            line_pids.push_back(trim(line.substr(0, 5)));
            // Each line belongs to the life that the last start banner opened,
            // or to the system's report of an ANR of the application.
            if (in_anr && line_pids.back() != current_start) continue;
            in_anr = false;
            EXPECT_EQ(line_pids.back(), current_start) << c.file << ": " << line;
        }
    }
    std::string shown;
    for (const auto& banner : banners) shown += (shown.empty() ? "" : " ") + banner;
    EXPECT_EQ(shown, c.banners) << c.file;
    EXPECT_EQ(line_pids, expected_line_pids(capture, c.package)) << c.file;
}

INSTANTIATE_TEST_SUITE_P(Captures, RealLogs, ::testing::ValuesIn(CAPTURES), [](const auto& info) {
    std::string name = info.param.file;
    name = name.substr(0, name.find('.'));
    for (char& ch : name) {
        if (ch == '-') ch = '_';
    }
    return name;
});

// Plain means plain: without colours, nothing droidtail writes to the console
// is an escape sequence, a message's own colours neither; wrapped at 80 columns.
TEST(RealLogsPlain, NoEscapeByteOnAPlainConsole) {
    const char* captures[] = {"mt8168-android13.brief.log", "mt8168-android13.threadtime.log",
                              "nexus4-android4.4-tombstone.brief.log", "thali-nexus5-android4.4.brief.log",
                              "strictmode-androidyue.brief.log"};
    for (const char* name : captures) {
        const std::string path = std::string(DROIDTAIL_REAL_LOGS) + "/" + name;
        for (const bool no_color_variable : {false, true}) {
            testing::EnvChanges env = {{"COLUMNS", "80"}};
            std::vector<std::string> args = {"-a", "-f", path};
            if (no_color_variable) {
                env["NO_COLOR"] = "1";
            } else {
                args.push_back("-N");
            }
            const auto result = testing::run_droidtail(args, "", env);
            EXPECT_EQ(result.status, 0) << name;
            EXPECT_GT(result.out.size(), testing::read_file(path).size() / 2) << name;
            EXPECT_EQ(result.out.find('\x1b'), std::string::npos) << name;
        }
    }
}

}  // namespace
}  // namespace droidtail
