// -H through the built binary: the highlighted bytes of a message on the
// colour console, around the colours it already has; nothing with -N or in the file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/excerpt.h"
#include "support/run_droidtail.h"
#include "support/sgr.h"

namespace droidtail {
namespace {

using testing::RESET;
using testing::run_droidtail;
using testing::RunResult;
using testing::sgr;
using Words = std::vector<std::string>;

const std::string NOTICE = sgr("1;96", "Capturing logcat messages\xE2\x80\xA6") + "\n";

/// A highlighted run: black on yellow, then a reset.
std::string marked(const std::string& text) { return sgr("30;43", text); }

std::string tag_column(const std::string& tag) { return sgr("91", tag + std::string(20 - tag.size(), ' ')) + " "; }

const std::string NET = "I/Net     (   42): connect failed: connection refused after 250 ms\n";
const std::string NET_HEADER = tag_column("Net") + sgr("30;102", " I ") + " ";

struct HighlightCase {
    const char* name;
    Words patterns;
    std::string input;
    std::string columns;
    /// The output after the notice.
    std::string expected;
};

class HighlightThroughTheBinary : public ::testing::TestWithParam<HighlightCase> {};

TEST_P(HighlightThroughTheBinary, ExactBytes) {
    const HighlightCase& c = GetParam();
    Words args{"-a"};
    for (const std::string& pattern : c.patterns) args.insert(args.end(), {"-H", pattern});
    const RunResult run = run_droidtail(args, c.input, {{"COLUMNS", c.columns}});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, NOTICE + c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HighlightThroughTheBinary,
    ::testing::Values(
        HighlightCase{"OnePattern",
                      {"refused"},
                      NET,
                      "200",
                      NET_HEADER + "connect failed: connection " + marked("refused") + " after 250 ms\n"},
        HighlightCase{
            "SeveralPatterns",
            {"refused", "\\d+ ms"},
            NET,
            "200",
            NET_HEADER + "connect failed: connection " + marked("refused") + " after " + marked("250 ms") + "\n"},
        // "connect" twice, once inside a match of the other pattern: one run there.
        HighlightCase{"OverlappingMatches",
                      {"connect", "nnection re"},
                      NET,
                      "200",
                      NET_HEADER + marked("connect") + " failed: " + marked("connection re") + "fused after 250 ms\n"},
        // The run goes on across the wrap, opened again on the continuation line.
        HighlightCase{"AcrossAWrap",
                      {"refused after"},
                      NET,
                      "60",
                      NET_HEADER + "connect failed: connection " + marked("refused ") + "\n" + std::string(21, ' ') +
                          sgr("30;102", " ╚═") + " " + sgr("30") + sgr("43") + "after" + RESET + " 250 ms" + RESET +
                          "\n"},
        // A real StrictMode line: the match starts in its red piece and ends in
        // its yellow one, whose colour comes back after the match.
        HighlightCase{"AcrossStrictModeColours",
                      {"duration=20"},
                      testing::capture_excerpt("strictmode-androidyue.brief.log", {{1, 1}}),
                      "200",
                      tag_column("StrictMode") + sgr("30;104", " D ") + " StrictMode policy violation" + sgr("91") +
                          "; ~" + marked("duration=20") + sgr("93") + " ms" + RESET + "\n"},
        // The app's own colour opens inside the match: it takes effect where the match ends.
        HighlightCase{"AcrossTheAppsOwnColour",
                      {"in gr"},
                      "I/App     (   42): plain \x1b[32mgreen\x1b[0m tail\n",
                      "200",
                      tag_column("App") + sgr("30;102", " I ") + " pla" + marked("in gr") + sgr("32") + "een" + RESET +
                          " tail\n"},
        // A framework frame stays quiet around each match.
        HighlightCase{"InAFrameworkFrame",
                      {"Handler\\."},
                      "E/AndroidRuntime( 2598): \tat android.os.Handler.dispatchMessage(Handler.java:95)\n",
                      "200",
                      tag_column("AndroidRuntime") + sgr("30;48;2;250;65;25", " E ") + " " + sgr("90") +
                          "    at android.os." + marked("Handler.") + sgr("90") + "dispatchMessage(" +
                          marked("Handler.") + sgr("90") + "java:95)" + RESET + "\n"},
        HighlightCase{
            "NoMatch", {"absent"}, NET, "200", NET_HEADER + "connect failed: connection refused after 250 ms\n"}),
    [](const auto& info) { return info.param.name; });

TEST(Highlight, NotWithNoColorNorInTheFile) {
    const std::string path = testing::make_temp_dir() + "/out.log";
    const std::string plain = "Net                   I  connect failed: connection refused after 250 ms\n";
    const RunResult no_color = run_droidtail({"-N", "-a", "-H", "refused"}, NET);
    ASSERT_EQ(no_color.status, 0) << no_color.err;
    EXPECT_EQ(no_color.out, "Capturing logcat messages\xE2\x80\xA6\n" + plain);

    const RunResult with_file = run_droidtail({"-a", "-H", "refused", "-o", path}, NET, {{"COLUMNS", "200"}});
    ASSERT_EQ(with_file.status, 0) << with_file.err;
    EXPECT_EQ(with_file.out,
              NOTICE + NET_HEADER + "connect failed: connection " + marked("refused") + " after 250 ms\n");
    EXPECT_EQ(testing::read_file(path), plain);
}

TEST(Highlight, AnInvalidPatternIsACommandLineError) {
    for (const Words& args : {Words{"-H", "a("}, Words{"-H", "ok", "--highlight", "a("}}) {
        SCOPED_TRACE(args.back());
        Words all = args;
        all.push_back("-a");
        const RunResult run = run_droidtail(all, NET);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_THAT(run.err, ::testing::StartsWith("usage: droidtail "));
        EXPECT_THAT(run.err,
                    ::testing::EndsWith("droidtail: error: invalid highlight pattern 'a(': missing closing parenthesis "
                                        "at position 2\n"));
    }
}

// A look-ahead that reads to the end of the line from every 'a' would take
// time in the square of a 300 kB line: the line's matching work is bounded, so
// its start is highlighted and the rest (the other pattern's "!" too) is not;
// the next lines get their own bound, and a line with no match at all ends too.
TEST(Highlight, ALongLineIsHighlightedWithinABoundAndTheRestShownPlain) {
    const std::string many(300000, 'a');
    const std::string input = "I/T( 1): " + many + "!\nI/T( 1): a!\nI/T( 1): " + many + "\n";
    const RunResult run = run_droidtail({"-a", "-H", "a(?=.*!)", "-H", "!"}, input, {{"COLUMNS", "1000000"}});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string header = tag_column("T") + sgr("30;102", " I ") + " ";
    const std::string blank = std::string(21, ' ') + sgr("30;102", " I ") + " ";
    ASSERT_TRUE(run.out.starts_with(NOTICE + header + sgr("30;43"))) << run.out.substr(0, 200);
    const std::size_t start = NOTICE.size() + header.size() + sgr("30;43").size();
    const std::size_t marked_end = run.out.find(RESET, start);
    ASSERT_NE(marked_end, std::string::npos);
    const std::size_t count = marked_end - start;
    EXPECT_GT(count, 0u);
    EXPECT_LT(count, many.size() / 2);
    EXPECT_EQ(run.out.substr(start, count), std::string(count, 'a'));
    EXPECT_EQ(run.out.substr(marked_end), RESET + std::string(many.size() - count, 'a') + "!\n" + blank + marked("a!") +
                                              "\n" + blank + many + "\n");
}

}  // namespace
}  // namespace droidtail
