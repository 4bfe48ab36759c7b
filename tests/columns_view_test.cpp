// The columns view fed events directly: what it draws for each, to each writer.

#include "view/columns_view.h"

#include <gtest/gtest.h>

#include <span>

#include "input/log_format.h"
#include "support/capture_writer.h"
#include "support/run_droidtail.h"
#include "support/sgr.h"

namespace droidtail {
namespace {

using testing::CaptureWriter;
using testing::RESET;

/// A colour console of ample width and a file, as the program's writers are.
class ColumnsViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        writers.push_back(std::make_unique<CaptureWriter>(1000, true));
        writers.push_back(std::make_unique<CaptureWriter>(std::nullopt, false));
    }
    CaptureWriter& console() { return static_cast<CaptureWriter&>(*writers[0]); }
    CaptureWriter& file() { return static_cast<CaptureWriter&>(*writers[1]); }

    /// Hands the view a record of `line`, shown under `owner`, as the session would.
    void show(const std::string& line, std::optional<std::string_view> owner, bool opens_crash = false,
              CrashHeader crash = {}) {
        const auto record = parse_log_line(line);
        ASSERT_TRUE(record) << line;
        const LineFacts facts = scan_line(line);
        view().record(RecordEvent{line, *record, facts, owner, record->message, crash, opens_crash, pids});
    }

    ColumnSettings columns;
    PidMap pids;
    Writers writers;
    /// Made at its first use, once the test has set the columns.
    ColumnsView& view() { return view_ ? *view_ : view_.emplace(columns, writers); }
    std::optional<ColumnsView> view_;
};

TEST_F(ColumnsViewTest, DrawsARecordUnderTheOwnerTheEventNames) {
    columns.show_pid = true;
    columns.show_package = true;
    columns.pid_width = 4;
    columns.package_width = 8;
    columns.tag_width = 5;
    pids["4242"] = "com.ex";
    show("I/DEBUG( 99): #00 pc 0001", "4242");
    EXPECT_EQ(file().writes.at(0), "4242 com.ex   DEBUG  I  #00 pc 0001\n");
    EXPECT_EQ(console().writes.at(0), "\x1b[91m4242" + RESET + " \x1b[94mcom.ex  " + RESET + " \x1b[96mDEBUG" + RESET +
                                          " \x1b[30;102m I " + RESET + " #00 pc 0001\n");
    // No owner: no PID or package column, the rest as ever.
    show("I/Other( 99): ownerless", std::nullopt);
    EXPECT_EQ(file().writes.at(1), "Other  I  ownerless\n");
}

TEST_F(ColumnsViewTest, ACrashMarkerPartsTheReportAndItsTagShowsAgain) {
    columns.tag_width = 14;
    const std::string opener = "E/AndroidRuntime( 7): FATAL EXCEPTION: main";
    show("E/AndroidRuntime( 7): before", "7");
    show(opener, "7", true, CrashHeader{CrashLine::JavaCrash, {}, {}});
    ASSERT_EQ(file().writes.size(), 2u);
    EXPECT_EQ(file().writes[1],
              crash_marker(CrashLine::JavaCrash, 4 + 15, false) + "AndroidRuntime  E  FATAL EXCEPTION: main\n");
}

TEST_F(ColumnsViewTest, BannersForStartAndDeathAndTheTagAfterThem) {
    columns.tag_width = 3;
    show("I/Tag( 1): one", "1");
    view().death(ProcessDeath{"1", "com.ex"});
    show("I/Tag( 1): two", "1");
    ASSERT_EQ(file().writes.size(), 3u);
    const std::string bar = "\xE2\x96\x92\xE2\x96\x92\xE2\x96\x92\xE2\x96\x92\xE2\x96\x92\xE2\x96\x92\xE2\x96\x92";
    EXPECT_EQ(file().writes[1], bar + "\n" + bar + " Process com.ex (PID: 1) ended\n" + bar + "\n");
    EXPECT_EQ(file().writes[2], "Tag  I  two\n");
}

// A tab in a tag would move the badge to the next tab stop: it is a space in the column.
TEST_F(ColumnsViewTest, ATabInATagIsASpaceInItsColumn) {
    columns.tag_width = 5;
    show("I/a\tb( 1): m", "1");
    EXPECT_EQ(file().writes.at(0), "a b    I  m\n");
}

TEST(ColumnsViewRun, ATabInATagIsASpaceInItsColumn) {
    const auto result = testing::run_droidtail({"-N", "-a", "-m", "5"}, "I/a\tb( 1): m\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.out.ends_with("a b    I  m\n")) << result.out;
}

/// How a record reaches the writers: the ordinary line's fast path, the
/// general path, or as decoded lines (here the one line it already is).
enum class WritePath { Ordinary, General, Decoded };

/// What the columns view writes for `lines`, each record taking `path`, to a
/// colour console 40 wide, a plain console 40 wide and a file.
std::vector<std::string> drawn(WritePath path, const ColumnSettings& columns, const std::vector<std::string>& lines) {
    Writers writers;
    writers.push_back(std::make_unique<CaptureWriter>(40, true));
    writers.push_back(std::make_unique<CaptureWriter>(40, false));
    writers.push_back(std::make_unique<CaptureWriter>(std::nullopt, false));
    ColumnsView view(columns, writers);
    PidMap pids{{"4242", "com.example.app"}};
    for (const auto& line : lines) {
        const auto record = parse_log_line(line);
        if (!record) continue;
        LineFacts facts = scan_line(line);
        // A line the scan did not find plain takes the general path.
        if (path == WritePath::General) facts.plain = false;
        const std::vector<std::string> decoded{std::string(record->message)};
        const std::optional<std::string_view> owner =
            record->pid == "1" ? std::nullopt : std::optional<std::string_view>(record->pid);
        view.record(RecordEvent{line,
                                *record,
                                facts,
                                owner,
                                record->message,
                                {},
                                false,
                                pids,
                                path == WritePath::Decoded ? std::span(decoded) : std::span<const std::string>{}});
    }
    std::vector<std::string> texts;
    for (const auto& writer : writers) texts.push_back(static_cast<CaptureWriter&>(*writer).text());
    return texts;
}

// The fast path of an ordinary line writes what the general path and the
// decoded lines' path write, for every writer and every column setting.
TEST(ColumnsViewPaths, TheOrdinaryLinesFastPathWritesWhatTheGeneralPathsDo) {
    const std::vector<std::string> lines = {
        "I/App( 4242): hello",
        "I/App( 4242): the same tag again, and long enough that the console wraps it twice over",
        "W/Other( 4242): another tag",
        "E/Owned( 1): a record shown under no owner",
        "D/App( 4242): " + std::string(120, 'x'),
        "V/App( 4242):   spaces   inside   ",
    };
    std::vector<ColumnSettings> settings(5);
    settings[1].show_pid = settings[1].show_package = true;
    settings[2].always_show_tags = true;
    settings[2].tag_width = 6;
    settings[3].tag_width = 0;
    settings[4].show_pid = true;
    settings[4].pid_width = 3;
    settings[4].package_width = 4;
    for (std::size_t i = 0; i < settings.size(); ++i) {
        SCOPED_TRACE("settings " + std::to_string(i));
        const auto ordinary = drawn(WritePath::Ordinary, settings[i], lines);
        EXPECT_EQ(ordinary, drawn(WritePath::General, settings[i], lines));
        EXPECT_EQ(ordinary, drawn(WritePath::Decoded, settings[i], lines));
        EXPECT_FALSE(ordinary[2].empty());
    }
}

}  // namespace
}  // namespace droidtail
