// The JSON view fed events directly: one object a line, read back with a JSON library.

#include "view/json_view.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "input/log_format.h"
#include "support/capture_writer.h"

namespace droidtail {
namespace {

using nlohmann::json;
using testing::CaptureWriter;

// Two writers built with different arguments stand behind one view, so an event whose line
// depended on the writer would fail the comparison in last().
class JsonViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        writers.push_back(std::make_unique<CaptureWriter>(80, true));
        writers.push_back(std::make_unique<CaptureWriter>(std::nullopt, false));
    }
    /// The last line each writer got, parsed; both must be the same line.
    json last() {
        const auto& console = static_cast<CaptureWriter&>(*writers[0]).writes;
        const auto& file = static_cast<CaptureWriter&>(*writers[1]).writes;
        // back() needs at least one write, so a test has to send an event before it calls last().
        EXPECT_EQ(console.back(), file.back());
        EXPECT_TRUE(console.back().ends_with("\n"));
        EXPECT_EQ(console.back().find('\n'), console.back().size() - 1) << "one object, one line";
        return json::parse(console.back());
    }

    PidMap pids;
    Writers writers;
    // Takes the writers while the vector is still empty, since SetUp fills it only after the
    // fixture is constructed. It must stay declared after writers, because members are built in
    // declaration order.
    JsonView view{writers};
};

TEST_F(JsonViewTest, ARecordUnderItsOwnerWithThePackageTheMapKnows) {
    pids["4242"] = "com.ex";
    const std::string line = "05-14 10:00:00.123  99  101 I DEBUG   :       #00 pc 0001";
    const auto record = parse_log_line(line);
    ASSERT_TRUE(record);
    const LineFacts facts = scan_line(line);
    view.record(RecordEvent{line, *record, facts, std::string_view("4242"), "#00 pc 0001", {}, false, pids});
    const json object = last();
    // The PID and message as logged; the owner the columns show it under beside them.
    EXPECT_EQ(object["pid"], 99);
    EXPECT_EQ(object["owner"], 4242);
    EXPECT_EQ(object["tid"], 101);
    EXPECT_EQ(object["package"], "com.ex");
    EXPECT_EQ(object["tag"], "DEBUG");
    EXPECT_EQ(object["level"], "I");
    EXPECT_EQ(object["message"], "      #00 pc 0001");
    EXPECT_EQ(object["time"], "05-14 10:00:00.123");
}

TEST_F(JsonViewTest, StartAndDeathAreObjectsOfTheirOwn) {
    view.start(ProcessStart{"4242", "10100", "", "com.ex", "activity com.ex/.Main"});
    EXPECT_EQ(last(),
              json::parse(R"({"event":"start","pid":4242,"package":"com.ex","target":"activity com.ex/.Main"})"));
    view.death(ProcessDeath{"4242", "com.ex"});
    EXPECT_EQ(last(), json::parse(R"({"event":"death","pid":4242,"package":"com.ex"})"));
}

// The view hands each writer the line itself: the console's reader going away
// ends the run, but the file still gets the line and each writer its flush.
TEST(JsonViewWriters, AConsoleGoneStillLeavesTheLineInTheFile) {
    struct ClosedConsole : Writer {
        ClosedConsole() : Writer(80, true) {}
        void write(std::string_view) override { throw StdoutClosed(); }
    };
    Writers writers;
    writers.push_back(std::make_unique<ClosedConsole>());
    writers.push_back(std::make_unique<CaptureWriter>(std::nullopt, false));
    JsonView view{writers};
    EXPECT_THROW(view.death(ProcessDeath{"4242", "com.ex"}), StdoutClosed);
    const auto& file = static_cast<CaptureWriter&>(*writers[1]);
    EXPECT_EQ(file.transcript, "{\"event\":\"death\",\"pid\":4242,\"package\":\"com.ex\"}\n|flush|");
}

}  // namespace
}  // namespace droidtail
