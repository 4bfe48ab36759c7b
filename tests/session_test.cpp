// The session on small fixtures: the events it hands out for each line, in order.

#include "follow/session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/options.h"
#include "model/state.h"

namespace droidtail {
namespace {

/// Writes each event down as one line: "record OWNER TAG: MESSAGE" (with
/// "marker " before when a crash marker opens it), "start PID PACKAGE",
/// "death PID NAME", "end".
class EventLog : public EventSink {
public:
    void record(const RecordEvent& event) override {
        std::string text = event.opens_crash ? "marker record " : "record ";
        text += std::string(event.owner.value_or("-")) + " " + std::string(event.record.tag) + ": ";
        text += event.message;
        if (const auto name = event.owner_name()) text += " [" + std::string(*name) + "]";
        events.push_back(text);
    }
    void start(const ProcessStart& start) override {
        events.push_back("start " + start.started_pid + " " + start.started_package);
    }
    void death(const ProcessDeath& death) override {
        events.push_back("death " + death.dead_pid.value_or("") + " " + death.dead_process_name.value_or(""));
    }
    void end() override { events.push_back("end"); }

    std::vector<std::string> events;
};

/// A session following `packages` (none: every process; with `all`, every
/// process shown too), fed `lines`, then finished unless `finish` is off.
std::vector<std::string> events_of(const std::vector<std::string>& packages, const std::vector<std::string>& lines,
                                   bool finish = true, bool all = false) {
    State state;
    PackageLists lists = split_packages(packages);
    state.catchall_packages = std::move(lists.catchall_packages);
    state.named_processes = std::move(lists.named_processes);
    EventLog log;
    Session session(state, FollowSettings{.all = all || packages.empty()}, log);
    for (const auto& line : lines) session.feed(line);
    if (finish) session.finish();
    return log.events;
}

const std::string START = "I/ActivityManager(  500): Start proc 4242:com.ex/u0a1 for activity com.ex/.Main";
const std::string TOMBSTONE = "I/DEBUG   (  99): *** *** *** *** *** *** *** *** *** *** *** *** *** *** *** ***";

TEST(Session, FollowsAStartedAppAndHandsOutItsLifecycle) {
    EXPECT_EQ(
        events_of({"com.ex"}, {"I/Other( 7): not followed", START, "I/App( 4242): hello", "I/App( 4243): another PID",
                               "I/ActivityManager(  500): Process com.ex (pid 4242) has died", "I/App( 4242): after"}),
        (std::vector<std::string>{"start 4242 com.ex", "record 4242 App: hello [com.ex]", "death 4242 com.ex", "end"}));
}

// Android Studio names the process of every record: a PID it names for
// another process afterwards was reused, and is followed no longer.
TEST(Session, AStudioPidReusedByAnUnfollowedProcessIsFollowedNoLonger) {
    const auto studio = [](const std::string& package, const std::string& message) {
        return "2022-11-04 15:35:41.843  5278-5278  App                     " + package + "  I  " + message;
    };
    EXPECT_EQ(events_of({"com.foo"}, {studio("com.foo", "followed"), studio("com.other", "reused"),
                                      studio("pid-5278", "not named yet"), studio("com.foo", "followed again")}),
              (std::vector<std::string>{"record 5278 App: followed [com.foo]",
                                        "record 5278 App: followed again [com.foo]", "end"}));
}

TEST(Session, ShowsAJavaCrashsFirstLineOnceItsProcessLineNamesAFollowedApp) {
    EXPECT_EQ(events_of({"com.ex"}, {"E/AndroidRuntime( 4242): FATAL EXCEPTION: main",
                                     "E/AndroidRuntime( 4242): Process: com.ex, PID: 4242",
                                     "E/AndroidRuntime( 4242): java.lang.IllegalStateException: boom"}),
              (std::vector<std::string>{"marker record 4242 AndroidRuntime: FATAL EXCEPTION: main [com.ex]",
                                        "record 4242 AndroidRuntime: Process: com.ex, PID: 4242 [com.ex]",
                                        "record 4242 AndroidRuntime: java.lang.IllegalStateException: boom [com.ex]",
                                        "end"}));
}

TEST(Session, AFollowedAppsTombstoneIsShownUnderItsPid) {
    EXPECT_EQ(
        events_of({"com.ex"}, {TOMBSTONE, "I/DEBUG   (  99): Build fingerprint: 'x'",
                               "I/DEBUG   (  99): pid: 4242, tid: 4250, name: Thread  >>> com.ex <<<"}),
        (std::vector<std::string>{
            "marker record 4242 DEBUG: " + TOMBSTONE.substr(std::string("I/DEBUG   (  99): ").size()) + " [com.ex]",
            "record 4242 DEBUG: Build fingerprint: 'x' [com.ex]",
            "record 4242 DEBUG: pid: 4242, tid: 4250, name: Thread  >>> com.ex <<< [com.ex]", "end"}));
}

// A tombstone cut short (by the end of the input, or a stop) gives up what it
// held through the usual filters, before the end.
TEST(Session, FinishReleasesWhatATombstoneHeldBeforeTheEnd) {
    const std::vector<std::string> lines = {TOMBSTONE, "I/DEBUG   (  99): Build fingerprint: 'x'"};
    EXPECT_EQ(events_of({"com.ex"}, lines, false, true), std::vector<std::string>{});
    const auto events = events_of({"com.ex"}, lines, true, true);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_TRUE(events[0].starts_with("marker record 99 DEBUG: *** ***")) << events[0];
    EXPECT_EQ(events[1], "record 99 DEBUG: Build fingerprint: 'x'");
    EXPECT_EQ(events[2], "end");
}

TEST(Session, NoiseAndLinesThatAreNoRecordsHandOutNothing) {
    EXPECT_EQ(events_of({}, {"--------- beginning of main", "", "not a record", "I/Zygote( 1): nativeGetEnabledTags: 0",
                             "I/T( 1): shown"}),
              (std::vector<std::string>{"record 1 T: shown", "end"}));
}

}  // namespace
}  // namespace droidtail
