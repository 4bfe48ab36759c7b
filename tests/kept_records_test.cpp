/*
 * Checks that events added to a KeptRecords come back whole through replay once the data they
 * pointed at is gone, and that a full store drops its oldest events without renumbering the rest.
 * The sink flattens each replayed event into one string, so a single comparison covers all the
 * fields it writes out. Replay goes by event number, from first() up to but not including end().
 */
#include "view/kept_records.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace droidtail {
namespace {

/// What a sink was handed, copied out while the call lasts.
struct Recording : EventSink {
    // One entry for each call, in call order, so comparing the vector also checks the order of
    // replay.
    std::vector<std::string> seen;
    void record(const RecordEvent& event) override {
        // A missing owner or owner name is written as a dash, which keeps an absent value apart
        // from an empty one.
        std::string text = std::string(event.line) + "|" + std::string(event.record.tag) + "|" +
                           std::string(event.record.message) + "|" + std::string(event.owner.value_or("-")) + "|" +
                           std::string(event.owner_name().value_or("-")) + "|" + std::string(event.message) + "|" +
                           std::string(event.crash.process) + "|" + std::string(event.origin.device) + "|" +
                           (event.opens_crash ? "opens" : "") + "|" + (event.facts.plain ? "plain" : "");
        for (const auto& line : event.decoded) text += "|" + line;
        seen.push_back(text);
    }
    void start(const ProcessStart& start) override {
        seen.push_back("start " + start.started_pid + " " + start.started_package + " " + std::string(start.time));
    }
    void death(const ProcessDeath& death) override {
        seen.push_back("death " + death.dead_pid.value_or("-") + " " + death.dead_process_name.value_or("-"));
    }
};

TEST(KeptRecords, HandsEveryEventBackAsTheSessionGaveIt) {
    KeptRecords kept(10);
    {
        // The line, the pid map and the decoded lines all live in this block, so they are
        // destroyed before the replay below.
        std::string line = "E/AndroidRuntime( 4321): FATAL EXCEPTION: main";
        LogRecord record;
        record.letter = 'E';
        record.level = LogLevel::Error;
        // The views are cut by hand: the tag takes offsets 2 to 15, the pid 18 to 21, and the
        // message runs from 25 to the end.
        record.tag = std::string_view(line).substr(2, 14);
        record.pid = std::string_view(line).substr(18, 4);
        record.message = std::string_view(line).substr(25);
        const PidMap pids{{"4321", "com.example.notes"}};
        const std::vector<std::string> decoded{"at a.b(C.java:1)"};
        // The event's message starts six characters into the record's, leaving out "FATAL ", so
        // mixing up the two fields would show.
        const RecordEvent event{line,
                                record,
                                LineFacts{true, false, false},
                                record.pid,
                                record.message.substr(6),
                                CrashHeader{CrashLine::JavaCrash, "com.example.notes", record.pid},
                                true,
                                pids,
                                decoded,
                                {"Pixel 7", "", ""}};
        kept.add(event);
        kept.add(ProcessStart{"99", "u0", "", "com.example.notes", "activity", "10:00:00.000", "01-04", ""});
        // The name is absent on purpose and must still be absent after replay, hence "death 99 -".
        kept.add(ProcessDeath{std::string("99"), std::nullopt});
        line.assign(line.size(), 'x');  // the line is gone: nothing may view it
    }
    Recording sink;
    for (std::uint64_t number = kept.first(); number < kept.end(); ++number) kept.replay(number, sink);
    EXPECT_EQ(sink.seen, (std::vector<std::string>{
                             "E/AndroidRuntime( 4321): FATAL EXCEPTION: main|AndroidRuntime|FATAL EXCEPTION: main|"
                             "4321|com.example.notes|EXCEPTION: main|com.example.notes|Pixel 7|opens|plain|"
                             "at a.b(C.java:1)",
                             "start 99 com.example.notes 10:00:00.000",
                             "death 99 -",
                         }));
}

TEST(KeptRecords, PastTheLimitTheOldestGoAndTheNumbersStay) {
    KeptRecords kept(2);
    // The five starts are numbered 0 to 4. With a limit of 2 the numbers 3 and 4 remain, so first
    // is 3, end is 5 and three were dropped.
    for (int i = 0; i < 5; ++i) kept.add(ProcessStart{std::to_string(i), "", "", "p", "", "", "", ""});
    EXPECT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept.first(), 3u);
    EXPECT_EQ(kept.end(), 5u);
    EXPECT_EQ(kept.dropped(), 3u);
    Recording sink;
    kept.replay(3, sink);
    EXPECT_EQ(sink.seen, std::vector<std::string>{"start 3 p "});
}

}  // namespace
}  // namespace droidtail
