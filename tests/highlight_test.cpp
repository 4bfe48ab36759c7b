/*
 * Feeds log messages from a table to highlight_message and checks two results: whether it reports
 * a change, and the exact bytes it wrote, escape sequences included. Expected texts are built with
 * small colour helpers, so a case reads as plain text with its coloured parts marked. One
 * parameterized test body serves the whole table, so covering a new message form means adding a
 * row.
 */
#include "view/highlight.h"

#include <gtest/gtest.h>

#include <optional>

namespace droidtail {
namespace {

// Each helper ends with a full reset, so two coloured parts side by side are expected as two
// closed sequences, not as one colour switching straight to the next.
std::string red(const std::string& text) { return "\x1b[91m" + text + "\x1b[0m"; }
std::string green(const std::string& text) { return "\x1b[92m" + text + "\x1b[0m"; }
std::string yellow(const std::string& text) { return "\x1b[93m" + text + "\x1b[0m"; }

// gtest takes name as the suffix of the test's name, so it must be unique and hold no spaces or
// punctuation.
struct HighlightCase {
    const char* name;
    const char* message;
    bool gc_color;
    std::optional<std::string> expected;  ///< absent: left unchanged
};

class Highlighting : public ::testing::TestWithParam<HighlightCase> {};

TEST_P(Highlighting, ColoursTellingParts) {
    const HighlightCase& c = GetParam();
    // No case expects this text, so returning true without writing a result fails the comparison
    // below.
    std::string highlighted = "untouched";
    const bool changed = highlight_message(c.message, c.gc_color, highlighted);
    EXPECT_EQ(changed, c.expected.has_value());
    if (c.expected) {
        EXPECT_EQ(highlighted, *c.expected);
    }
}

// The rows pair near misses with matches: one leading space stops the StrictMode form, and an
// "external" figure before the pause stops the GC form. Text after the last coloured part is
// expected to go: "paused 13ms, total 13ms" ends at "paused 13ms".
INSTANTIATE_TEST_SUITE_P(
    Cases, Highlighting,
    ::testing::Values(
        HighlightCase{
            "StrictModeDropsDescription",
            "StrictMode policy violation; ~duration=319 ms: android.os.StrictMode$StrictModeDiskReadViolation", false,
            "StrictMode policy violation" + red("; ~duration=") + yellow("319 ms")},
        HighlightCase{"StrictModeAlsoWithGc", "StrictMode policy violation; ~duration=5 ms", true,
                      "StrictMode policy violation" + red("; ~duration=") + yellow("5 ms")},
        HighlightCase{"StrictModeNotAtStart", " StrictMode policy violation; ~duration=5 ms", false, std::nullopt},
        HighlightCase{"GcNeedsOption", "GC_CONCURRENT freed 2049K, 65% free 3571K/9991K, paused 2ms+2ms", false,
                      std::nullopt},
        HighlightCase{"GcConcurrentTwoPauses", "GC_CONCURRENT freed 2049K, 65% free 3571K/9991K, paused 2ms+2ms", true,
                      "GC_CONCURRENT " + green("freed 2049K") + ", 65% free 3571K/9991K, " + yellow("paused 2ms+2ms")},
        HighlightCase{"GcForMallocDropsTotal", "GC_FOR_MALLOC freed <1K, 50% free 2K/4K, paused 13ms, total 13ms", true,
                      "GC_FOR_MALLOC " + green("freed <1K") + ", 50% free 2K/4K, " + yellow("paused 13ms")},
        HighlightCase{"GcForAlloc", "GC_FOR_ALLOC freed 10K, 5% free 1M/2M, paused 1ms", true,
                      "GC_FOR_ALLOC " + green("freed 10K") + ", 5% free 1M/2M, " + yellow("paused 1ms")},
        HighlightCase{"GcExternalFiguresDoNotMatch",
                      "GC_EXTERNAL_ALLOC freed 3K, 41% free 3K/5K, external 1K/2K, paused 40ms", true, std::nullopt},
        HighlightCase{"GcUnknownKind", "GC_BACKGROUND freed 10K, 5% free 1M/2M, paused 1ms", true, std::nullopt},
        HighlightCase{"OrdinaryMessage", "hello", true, std::nullopt}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace droidtail
