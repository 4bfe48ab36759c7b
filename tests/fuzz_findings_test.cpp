// Inputs that the fuzz targets (fuzz/) once failed on, kept small and readable.

#include <gtest/gtest.h>

#include <climits>

#include "follow/session.h"
#include "model/state.h"
#include "support/capture_writer.h"
#include "support/rendered_session.h"
#include "support/wrap_oracles.h"
#include "view/columns_view.h"
#include "view/wrap.h"

namespace droidtail {
namespace {

using testing::strip_ansi;

using testing::CaptureWriter;

class FuzzFindingsRender : public ::testing::Test, protected testing::RenderedSession {
protected:
    void SetUp() override {
        writers.push_back(std::make_unique<CaptureWriter>(80, true));
        writers.push_back(std::make_unique<CaptureWriter>(std::nullopt, false));
    }

    CaptureWriter& writer(std::size_t i) { return static_cast<CaptureWriter&>(*writers[i]); }
};

// A colour sequence in a tag or process name is cut by the column fit, and half
// a sequence is an escape that the terminal reads as something else.
TEST_F(FuzzFindingsRender, ColumnCutLeavesNoBrokenEscape) {
    columns.show_package = true;
    state.pids_map["61"] = "com.example.app\x1b[31mremote";
    render("I/ActivityManager\x1b[31m1x( 61): Start");
    ASSERT_EQ(writer(0).writes.size(), 1u);
    EXPECT_EQ(strip_ansi(writer(0).writes[0]).find('\x1b'), std::string::npos) << writer(0).writes[0];
    // ESC shows as U+241B, one column like any other character.
    EXPECT_EQ(writer(1).writes[0], "com.example.app\u241B[31\u2026 ActivityManager\u241B[31\u2026  I  Start\n");
}

// The header width is a sum of the column widths, worked out before the filters
// drop a line: the largest widths the command line takes must not overflow it.
TEST_F(FuzzFindingsRender, LargestColumnWidthsOnADroppedLine) {
    columns.show_pid = true;
    columns.show_package = true;
    columns.pid_width = INT_MAX;
    columns.package_width = INT_MAX;
    columns.tag_width = INT_MAX;
    state.log_level = LogLevel::Error;
    render("D/Tag( 1): below the level");
    EXPECT_TRUE(writer(0).writes.empty());
}

}  // namespace
}  // namespace droidtail
