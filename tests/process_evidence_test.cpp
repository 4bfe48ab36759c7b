// What the system's own lines say of running processes, and from which line a
// first pass over a capture follows each PID.

#include "follow/process_evidence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "cli/options.h"
#include "input/log_format.h"
#include "support/run_droidtail.h"

namespace droidtail {
namespace {

// Sums up what was found in a line as "kind pid process". A line that does not parse gives "no
// record" and not "none", so a mistyped look-alike cannot pass as one that was read and found to
// mention nothing.
std::string mention_of(const std::string& line) {
    const auto record = parse_log_line(line);
    if (!record) return "no record";
    std::string scratch;
    const auto found = find_process_mention(line, *record, scan_line(line), scratch);
    if (!found) return "none";
    const char* kind = found->kind == ProcessMention::Kind::Running   ? "running"
                       : found->kind == ProcessMention::Kind::Started ? "started"
                                                                      : "died";
    return std::string(kind) + " " + found->pid + " " + found->process;
}

// The PID reported is the one in the message and not that of the process writing the line: the
// first case is written by 832 and speaks of 3115. Both forms of "Start proc" are covered, with
// the PID before the name and with it after "pid=".
TEST(ProcessMention, EachShapeTheSystemWrites) {
    const std::pair<std::string, std::string> cases[] = {
        {"I/ActivityManager(  832): Changes in ProcessRecord{336fc56 3115:com.android.providers.media.module/u0a100}: "
         "4",
         "running 3115 com.android.providers.media.module"},
        {"E/AndroidRuntime( 3115): Process: com.foo, PID: 3115", "running 3115 com.foo"},
        {"F/DEBUG   ( 9120): pid: 3115, tid: 3120, name: Thread  >>> com.foo <<<", "running 3115 com.foo"},
        {"I/am_proc_start(  832): [0,3115,10100,com.foo,activity,{com.foo/.Main}]", "started 3115 com.foo"},
        {"I/am_proc_died(  832): [0,3115,com.foo,900,17]", "died 3115 com.foo"},
        {"I/ActivityManager(  832): Start proc 3115:com.foo/u0a100 for activity {com.foo/.Main}",
         "started 3115 com.foo"},
        {"I/ActivityManager(  352): Start proc com.foo for activity com.foo/.Main: pid=3115 uid=10034 gids={3003}",
         "started 3115 com.foo"},
        {"I/ActivityManager(  832): Killing 3115:com.foo/u0a100 (adj 900): empty #17", "died 3115 com.foo"},
        {"12-09 16:50:47.129   832  2345 I ActivityManager: Changes in ProcessRecord{6c79b1d "
         "2420:com.android.systemui/u0a86}: 4",
         "running 2420 com.android.systemui"},
        // Look-alikes.
        {"I/am_pss  (  832): [2420,10086,com.android.systemui,96433152]", "none"},
        {"I/App( 1): ProcessRecord{ is a word here", "none"},
    };
    // The look-alikes expect "none": a memory statistic that does hold a PID and a package, and
    // the word ProcessRecord{ without the fields that should follow.
    for (const auto& [line, expected] : cases) EXPECT_EQ(mention_of(line), expected) << line;
}

// The first pass finds the starts and deaths by a few fixed texts before it
// reads a line: every line whose start or death the lifecycle reads must hold
// one, or a PID's end is missed. Each shape, and every line of the captures.
TEST(LifecycleMarkers, HeldByEveryStartAndDeathTheLifecycleReads) {
    std::vector<std::string> lines = {
        "I/ActivityManager(  832): Start proc 3115:com.foo/u0a100 for activity {com.foo/.Main}",
        "I/ActivityManager(  352): Start proc com.foo for activity com.foo/.Main: pid=3115 uid=10034 gids={3003}",
        "E/dalvikvm( 3115): >>>>> com.foo [ userId:0 | appId:10034 ]",
        "I/ActivityManager(  832): Killing 3115:com.foo/u0a100 (adj 900): empty #17",
        "I/ActivityManager(  832): No longer want com.foo (pid 3115): empty #17",
        "I/ActivityManager(  832): Process com.foo (pid 3115) has died.",
        "I/ActivityManager(  832): Process com.foo (pid 3115) (adj 0) has died.",
        "I/am_proc_start(  832): [0,3115,10100,com.foo,activity,{com.foo/.Main}]",
        "I/am_proc_died(  832): [0,3115,com.foo,900,17]",
    };
    std::size_t ends = 0;
    for (const auto& file : std::filesystem::directory_iterator(DROIDTAIL_REAL_LOGS)) {
        if (file.path().extension() != ".log") continue;
        std::istringstream text(testing::read_file(file.path()));
        for (std::string line; std::getline(text, line);) lines.push_back(line);
    }
    const auto markers = lifecycle_markers();
    for (const auto& line : lines) {
        const auto record = parse_log_line(line);
        if (!record) continue;
        std::string scratch;
        const auto found = find_process_mention(line, *record, scan_line(line), scratch);
        if (!found || found->kind == ProcessMention::Kind::Running) continue;
        ++ends;
        const bool marked = std::any_of(markers.begin(), markers.end(), [&](std::string_view marker) {
            return line.find(marker) != std::string::npos;
        });
        EXPECT_TRUE(marked) << line;
    }
    EXPECT_GT(ends, 100u) << "the captures hold starts and deaths";
}

// A PID is reused after its process dies: it is followed from the line after
// its last end before it was named, from the first line when it had none, and
// from its start when that is what named it.
TEST(ProcessEvidence, FollowsEachPidFromItsLastEnd) {
    State state;
    // The package is given without a colon, so its processes with a suffix, such as com.ex:remote,
    // are followed too.
    state.catchall_packages = {"com.ex"};
    ProcessEvidence evidence;
    const std::string lines[] = {
        "I/ActivityManager(  500): Killing 77:com.other/u0a1 (adj 900): empty",
        "I/ActivityManager(  500): Changes in ProcessRecord{1a 77:com.ex:remote/u0a2}: 4",
        "I/ActivityManager(  500): Changes in ProcessRecord{1b 88:com.ex/u0a3}: 4",
        "I/am_proc_start(  500): [0,99,10100,com.ex,activity,{com.ex/.Main}]",
        "I/ActivityManager(  500): Changes in ProcessRecord{1c 55:com.unfollowed/u0a4}: 4",
    };
    // Lines are numbered from 0, and these numbers come back in the follow entries.
    for (std::size_t i = 0; i < std::size(lines); ++i) evidence.feed_raw(i, lines[i], state);
    // PID 55 belongs to a package that was not asked for, so five lines leave three entries. The
    // assertion also guards the indexing in the loop below.
    ASSERT_EQ(evidence.follows().size(), 3u);
    const std::tuple<std::string, std::string, std::size_t> expected[] = {
        {"77", "com.ex:remote", 1}, {"88", "com.ex", 0}, {"99", "com.ex", 4}};
    for (std::size_t i = 0; i < 3; ++i) {
        const FollowFrom& follow = evidence.follows()[i];
        // The entries come in the order in which the PIDs were first named, not sorted by their
        // line.
        EXPECT_EQ(std::tie(follow.pid, follow.process, follow.line), expected[i]) << i;
    }
    // The remote process is listed under the package that was asked for, so one entry holds all
    // three PIDs.
    ASSERT_EQ(evidence.named().size(), 1u);
    EXPECT_EQ(evidence.named()[0].package, "com.ex");
    EXPECT_EQ(evidence.named()[0].pids, (std::vector<std::string>{"77", "88", "99"}));
}

}  // namespace
}  // namespace droidtail
