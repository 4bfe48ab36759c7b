// The tombstone tracker on the real tombstone captures and on small fixtures.

#include "follow/tombstone.h"

#include <gtest/gtest.h>

#include "input/log_format.h"
#include "support/capture_lines.h"

namespace droidtail {
namespace {

/// Feeds lines to a tracker and writes down what each step says: "P" pass,
/// "H" hold, "S<pid>" show, each after "+N" (released as they were) or "+Na"
/// (released attributed) when records are released before it.
class Trace {
public:
    explicit Trace(TombstoneTracker::IsFollowed is_followed) : is_followed_(std::move(is_followed)) {}

    std::string feed(const std::string& line) {
        const auto record = parse_log_line(line);
        if (!record) return "no record";
        const auto step = tracker.feed(line, *record, is_followed_);
        std::string text;
        if (!step.released.empty()) {
            text += "+" + std::to_string(step.released.size()) + (step.released_attributed ? "a" : "");
            for (const OwnedRecord& held : step.released) released.emplace_back(held.line());
        }
        switch (step.action) {
            case TombstoneTracker::Action::Pass: text += "P"; break;
            case TombstoneTracker::Action::Hold: text += "H"; break;
            case TombstoneTracker::Action::Show: text += "S" + std::string(step.crash_pid); break;
        }
        if (step.action == TombstoneTracker::Action::Show) processes.emplace_back(step.crash_process);
        return text;
    }

    /// The steps of every line that is a record: the renderer feeds no other.
    std::vector<std::string> feed_all(const std::vector<std::string>& lines) {
        std::vector<std::string> steps;
        for (const auto& line : lines) {
            if (parse_log_line(line)) steps.push_back(feed(line));
        }
        return steps;
    }

    TombstoneTracker tracker;
    std::vector<std::string> released;   ///< the lines of every released record, in order
    std::vector<std::string> processes;  ///< the crash_process of every Show

private:
    TombstoneTracker::IsFollowed is_followed_;
};

std::vector<std::string> repeated(const std::string& step, std::size_t times) {
    return std::vector<std::string>(times, step);
}

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(TombstoneTracker, AFollowedAppsTombstoneIsShownWholeUnderItsPid) {
    const auto lines = testing::real_capture_lines("nexus4-android4.4-tombstone.brief.log");
    ASSERT_EQ(lines.size(), 281u);
    std::vector<std::pair<std::string, std::string>> asked;
    Trace trace([&](std::string_view pid, std::string_view name) {
        asked.emplace_back(pid, name);
        return name == "com.github.urho3d";
    });
    // The WindowManager line, the "*** ***" line and the two before "pid:", then
    // the whole tombstone to the end of the capture (its 14 lines with an
    // empty message are no records).
    EXPECT_EQ(trace.feed_all(lines), joined({{"P", "H", "H", "H", "+3aS15094"}, repeated("S15094", 262)}));
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::string>>{{"15094", "com.github.urho3d"}}));
    EXPECT_EQ(trace.released, std::vector<std::string>(lines.begin() + 1, lines.begin() + 4));
    EXPECT_EQ(trace.processes.front(), "com.github.urho3d");
    EXPECT_TRUE(trace.tracker.finish().empty());
}

TEST(TombstoneTracker, AnotherProcesssTombstoneGoesAsItWas) {
    const auto lines = testing::real_capture_lines("nexus4-android4.4-tombstone.brief.log");
    Trace trace([](std::string_view, std::string_view) { return false; });
    EXPECT_EQ(trace.feed_all(lines), joined({{"P", "H", "H", "H", "+3P"}, repeated("P", 262)}));
    EXPECT_EQ(trace.released, std::vector<std::string>(lines.begin() + 1, lines.begin() + 4));
}

TEST(TombstoneTracker, TheAppsOwnLinesBeforeTheTombstonePassAsUsual) {
    // Android 5.1: after the buffer's divider (no record), breakpad's and libc's
    // lines come from the app's PID, then the dumper's tombstone.
    const auto lines = testing::real_capture_lines("nexus4-android5.1-tombstone.brief.log");
    ASSERT_EQ(lines.size(), 35u);
    Trace trace([](std::string_view pid, std::string_view) { return pid == "30094"; });
    EXPECT_EQ(trace.feed_all(lines),
              joined({repeated("P", 7), {"H", "H", "H", "H", "+4aS30094"}, repeated("S30094", 21)}));
}

TEST(TombstoneTracker, EndsAtAnotherPidOrTheNextTombstone) {
    const std::vector<std::string> lines = {
        "I/DEBUG   (  171): *** *** *** *** *** *** *** *** *** *** *** *** *** *** *** ***",
        "I/DEBUG   (  171): pid: 500, tid: 500, name: main  >>> com.example.app <<<",
        "I/DEBUG   (  171): backtrace:",
        "I/DEBUG   (  171): *** *** *** *** *** *** *** *** *** *** *** *** *** *** *** ***",
        "I/DEBUG   (  171): Build fingerprint: 'x'",
        "I/DEBUG   (  171): pid: 600, tid: 600, name: main  >>> com.example.app:remote <<<",
        "I/DEBUG   (  171): backtrace:",
        "I/ActivityManager(  757): Process com.example.app (pid 500) has died.",
        "I/DEBUG   (  171): debuggerd committing tombstone to /data/tombstones/tombstone_01",
    };
    Trace trace([](std::string_view, std::string_view) { return true; });
    EXPECT_EQ(trace.feed_all(lines),
              (std::vector<std::string>{"H", "+1aS500", "S500", "H", "H", "+2aS600", "S600", "P", "P"}));
    EXPECT_EQ(trace.processes, (std::vector<std::string>{"com.example.app", "com.example.app", "com.example.app:remote",
                                                         "com.example.app:remote"}));
}

TEST(TombstoneTracker, HeldLinesGoAsTheyWereWhenNoProcessIsNamed) {
    const std::string start = "I/DEBUG   (  171): *** *** *** *** *** *** *** *** *** *** *** *** *** *** *** ***";
    const std::string filler = "I/DEBUG   (  171): Revision: '11'";
    Trace trace([](std::string_view, std::string_view) { return true; });
    // Another PID before the "pid:" line; the next "*** ***" line from the
    // dumper also starts afresh.
    EXPECT_EQ(trace.feed_all({start, filler, "I/Other   (  900): hello", start, start}),
              (std::vector<std::string>{"H", "H", "+2P", "H", "+1H"}));
    // The end of the input.
    const auto rest = trace.tracker.finish();
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].line(), start);
    // A dumper that never names the process.
    Trace endless([](std::string_view, std::string_view) { return true; });
    std::vector<std::string> lines = {start};
    for (std::size_t i = 1; i < TombstoneTracker::MAX_HELD; ++i) lines.push_back(filler);
    lines.push_back(filler);
    lines.push_back(filler);
    EXPECT_EQ(endless.feed_all(lines), joined({repeated("H", TombstoneTracker::MAX_HELD), {"+16P", "P"}}));
}

}  // namespace
}  // namespace droidtail
