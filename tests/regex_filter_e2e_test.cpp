// -r on a capture: only the records whose message holds a match are read, as
// the device's logcat filters them in live mode.
#include <gtest/gtest.h>

#include "support/run_droidtail.h"

namespace droidtail {
namespace {

using testing::run_droidtail;

const std::string CAPTURE =
    "I/ActivityManager( 5): Start proc 42:com.app/u0a1 for activity {com.app/.Main}\n"
    "I/Radio( 42): Bluetooth on\n"
    "I/Radio( 42): wifi \xE5\xB0\xB1\xE7\xBB\xAA\n"
    "W/Radio( 42): no bluetooth here\n";

TEST(RegexOnCapture, KeepsOnlyMatchingMessages) {
    const auto result = run_droidtail({"-N", "-a", "-m", "5", "-r", "Blue|\xE7\xBB\xAA$"}, CAPTURE);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out,
              "Capturing logcat messages\xE2\x80\xA6\n"
              "Radio  I  Bluetooth on\n"
              "       I  wifi \xE5\xB0\xB1\xE7\xBB\xAA\n");
}

TEST(RegexOnCapture, NoMatchShowsNothingAndBadPatternIsUsageError) {
    const auto none = run_droidtail({"-N", "-a", "-r", "nothing"}, CAPTURE);
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.out, "Capturing logcat messages\xE2\x80\xA6\n");

    const auto bad = run_droidtail({"-N", "-r", "a("}, CAPTURE);
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_TRUE(bad.err.ends_with("droidtail: error: invalid regex 'a(': missing closing parenthesis at position 2\n"))
        << bad.err;
}

}  // namespace
}  // namespace droidtail
