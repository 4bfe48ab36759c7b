#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "input/log_format.h"
#include "model/owned_record.h"

namespace droidtail {
namespace {

const std::string THREADTIME_UID =
    "12-09 16:50:47.184  1000   832  5443 I ActivityManager: Changes in ProcessRecord{336fc56 "
    "3115:com.android.providers.media.module/u0a100}: 4";
const std::string STUDIO_STANDARD =
    "2022-11-04 15:35:41.843  5278-5278  fb-UnpackingSoSource    com.evelant.test_fabric_eas_build    V  "
    "locked dso store";
const std::string TOMBSTONE = "F/DEBUG   ( 9120): pid: 9087, tid: 9087, name: example.app  >>> com.example.app <<<";

struct RoundTrip {
    std::string name;
    std::string line;
    /// Changes the parsed record before it is kept: a field that does not view the line.
    void (*change)(LogRecord&) = nullptr;
};

/// The record of `line` as parsed, changed as the case says.
LogRecord record_of(const std::string& line, const RoundTrip& c) {
    auto record = parse_log_line(line);
    EXPECT_TRUE(record) << line;
    if (record && c.change) c.change(*record);
    return record.value_or(LogRecord{});
}

// Every field survives the line it viewed, through copies and moves: the
// line is written over and the first copies are gone before the comparison.
TEST(OwnedRecord, EveryFieldOutlivesItsLineThroughCopiesAndMoves) {
    const std::vector<RoundTrip> cases = {
        {"threadtime with a uid", THREADTIME_UID},
        {"Studio Standard with a package", STUDIO_STANDARD},
        {"a field outside the line", TOMBSTONE, [](LogRecord& r) { r.time = "outside the line"; }},
        {"a short line", "I/T( 1): m"},
        {"a message cut to its frame", TOMBSTONE, [](LogRecord& r) { r.message = r.message.substr(5, 4); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LogRecord expected = record_of(c.line, c);
        std::vector<OwnedRecord> kept;
        {
            std::string line = c.line;
            OwnedRecord first(line, record_of(line, c));
            line.assign(line.size(), 'x');
            OwnedRecord copied(first);
            OwnedRecord moved(std::move(first));
            first = OwnedRecord("other", LogRecord{});
            kept.push_back(copied);
            kept.push_back(std::move(moved));
            OwnedRecord assigned;
            assigned = kept.front();
            kept.push_back(assigned);
        }
        for (int i = 0; i < 20; ++i) kept.emplace_back("x", LogRecord{});  // moves the first ones around
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(kept[i].line(), c.line) << i;
            EXPECT_EQ(kept[i].record(), expected) << i;
        }
        EXPECT_EQ(kept[0], kept[2]);
    }
}

// A record kept anew from its own fields (a view keeping what it kept) reads them before they are written over.
TEST(OwnedRecord, KeptAgainFromItsOwnFields) {
    OwnedRecord held(THREADTIME_UID, *parse_log_line(THREADTIME_UID));
    LogRecord changed = held.record();
    changed.message = changed.message.substr(0, 7);
    held.assign(held.line().substr(6), changed);
    EXPECT_EQ(held.line(), THREADTIME_UID.substr(6));
    EXPECT_EQ(held.record().message, "Changes");
    EXPECT_EQ(held.record().uid, "1000");
    EXPECT_EQ(held.record().tag, "ActivityManager");
}

TEST(OwnedRecord, ComparesAndPrintsWholeRecords) {
    const OwnedRecord a("I/T( 1): m", *parse_log_line("I/T( 1): m"));
    const OwnedRecord b("I/T( 1): n", *parse_log_line("I/T( 1): n"));
    EXPECT_NE(a, b);
    std::ostringstream printed;
    printed << a;
    EXPECT_EQ(printed.str(),
              "line \"I/T( 1): m\" {format 0, letter 'I', level 3, tag \"T\", pid \"1\", message \"m\"}");
}

}  // namespace
}  // namespace droidtail
