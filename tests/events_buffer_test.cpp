// The events buffer's process records, and their telling beside the text's.
#include "follow/events_buffer.h"

#include <gtest/gtest.h>

#include <map>

#include "input/capture_formats.h"
#include "input/log_format.h"
#include "support/run_droidtail.h"
#include "utils/text.h"

namespace droidtail {
namespace {

using Kind = EventsProcessRecord::Kind;

TEST(EventsProcessRecord, EachShapeWithAndWithoutTheUserField) {
    struct Case {
        const char* line;
        std::optional<Kind> kind;
        const char* pid = "";
        const char* process = "";
        const char* uid = "";
        const char* target = "";
    };
    const Case cases[] = {
        {"I/am_proc_start(  832): [0,3115,10100,com.foo,activity,{com.foo/com.foo.Main}]", Kind::Start, "3115",
         "com.foo", "10100", "com.foo/com.foo.Main"},
        {"I/am_proc_start(  832): [3115,10100,com.foo:remote,service,{com.foo/.Svc}]", Kind::Start, "3115",
         "com.foo:remote", "10100", "com.foo/.Svc"},
        {"12-09 06:02:27.183  1000   832   862 I am_proc_start: [0,2625,1037,WebViewLoader-armeabi-v7a,,]", Kind::Start,
         "2625", "WebViewLoader-armeabi-v7a", "1037", ""},
        {"12-09 06:02:31.930   832  2610 I am_proc_died: [0,2850,com.android.bluetooth,0,10]", Kind::Death, "2850",
         "com.android.bluetooth"},
        {"01-01 10:00:00.000 I/am_kill (  832): [0,2850,com.foo,900,empty #17]", Kind::Death, "2850", "com.foo"},
        {"I/am_kill (  832): [2850,com.foo,900,empty]", Kind::Death, "2850", "com.foo"},
        {"I/am_crash(  832): [0,2598,com.foo,13155910,java.lang.NoSuchMethodError,x,Foo.java,134]", Kind::Crash, "2598",
         "com.foo"},
        {"I/am_anr  (  832): [0,2598,com.foo,952680005,Input dispatching timed out]", Kind::Anr, "2598", "com.foo"},
        // Not a process record: another tag, a message of another shape.
        {"I/am_proc_bound(  832): [0,5980,android.process.media]", std::nullopt},
        {"I/am_proc_start(  832): started", std::nullopt},
        {"I/ActivityManager(  832): [0,3115,10100,com.foo,activity,{com.foo/com.foo.Main}]", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto record = parse_log_line(c.line);
        ASSERT_TRUE(record);
        const auto told = read_events_process_record(*record);
        ASSERT_EQ(told.has_value(), c.kind.has_value());
        if (!told) continue;
        EXPECT_EQ(told->kind, *c.kind);
        EXPECT_EQ(told->pid, c.pid);
        EXPECT_EQ(told->process, c.process);
        EXPECT_EQ(told->uid, c.uid);
        EXPECT_EQ(told->target, c.target);
    }
}

TEST(LifecycleLedger, EachTellingMatchesOneOfTheOtherSource) {
    using Source = LifecycleLedger::Source;
    LifecycleLedger ledger;
    // Events first (logcat -b all): the text's start of the same PID is told already.
    EXPECT_TRUE(ledger.note(Source::Events, true, "100"));
    EXPECT_FALSE(ledger.note(Source::Text, true, "100"));
    // A start is not a death, and a matched telling does not match again.
    EXPECT_TRUE(ledger.note(Source::Text, false, "100"));
    EXPECT_TRUE(ledger.note(Source::Text, true, "100"));
    // Text first (a bug report's system log before its events): two deaths, two matches.
    EXPECT_TRUE(ledger.note(Source::Text, false, "100"));
    EXPECT_FALSE(ledger.note(Source::Events, false, "100"));
    EXPECT_FALSE(ledger.note(Source::Events, false, "100"));
    EXPECT_TRUE(ledger.note(Source::Events, false, "100"));
    // Text alone never matches itself.
    EXPECT_TRUE(ledger.note(Source::Text, true, "200"));
    EXPECT_TRUE(ledger.note(Source::Text, true, "200"));
}

TEST(EventsProcessRecord, ARealReportsStartsGiveThePidsOfItsPidMappings) {
    const auto zip = testing::shared_real_log("bugreport-mt8168-android13.zip");
    DROIDTAIL_NEED_SHARED_REAL_LOG(zip);
    Capture capture = open_capture(*zip);
    ASSERT_TRUE(capture.report);
    // The PID each process ran with last, by the EVENT LOG's starts and deaths.
    std::map<std::string, std::string> running;
    std::string_view line;
    std::size_t starts = 0;
    while (capture.lines->read_line(line)) {
        const std::string text(strip_unicode_space(line));
        const auto record = parse_log_line(text);
        if (!record) continue;
        const auto told = read_events_process_record(*record);
        if (!told) continue;
        if (told->kind == Kind::Start) {
            ++starts;
            running[std::string(told->process)] = told->pid;
        } else if (const auto ran = running.find(std::string(told->process));
                   told->kind == Kind::Death && ran != running.end() && ran->second == told->pid) {
            running.erase(ran);
        }
    }
    // Every one of the EVENT LOG (the 52nd "am_proc_start" of the report is a count of LOG STATISTICS).
    EXPECT_EQ(starts, 51u);
    // Every process of the PID mappings that the events log saw start runs with the PID it started with.
    std::size_t compared = 0;
    for (const auto& [pid, process] : capture.report->pid_mappings) {
        const auto started = running.find(process);
        if (started == running.end()) continue;
        EXPECT_EQ(started->second, pid) << process;
        ++compared;
    }
    EXPECT_EQ(compared, 13u);
}

}  // namespace
}  // namespace droidtail
