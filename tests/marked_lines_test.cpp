// The first pass over a capture: the lines that hold a marker, counted as the
// read loop counts lines, however the bytes arrive.

#include "input/marked_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "utils/line_scan.h"

namespace droidtail {
namespace {

/// Hands out its text in reads of random sizes, as a pipe or a zip entry may.
class ChoppedSource : public ByteSource {
public:
    // The seed fixes the sequence of read sizes, so a failing text is chopped the same way on the
    // next run.
    ChoppedSource(std::string text, unsigned seed) : text_(std::move(text)), random_(seed) {}
    std::size_t read(char* buffer, std::size_t size) override {
        // Each read gives 1 to 40 bytes, cut to the room in the buffer and to what is left. The
        // random part is at least 1, so with room in the buffer a result of 0 means the text is
        // used up, which is how the end of input is told.
        const std::size_t n = std::min({size, text_.size() - at_, std::size_t(random_() % 40 + 1)});
        std::copy_n(text_.data() + at_, n, buffer);
        at_ += n;
        return n;
    }

private:
    std::string text_;
    std::size_t at_ = 0;
    std::mt19937 random_;
};

/// The lines of `text` split at LF, CR LF and a lone CR, as the line reader splits them.
std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || text[i] == '\r') {
            lines.push_back(line);
            line.clear();
            // CR LF is one line end, so its LF is skipped here: "a\r\nb" gives two lines, where
            // counting both bytes would put an empty one between them and shift every later index.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line += text[i];
        }
    }
    // Text after the last line end is a line of its own, but a final line end opens no empty line:
    // "a" and "a\n" both give one line.
    if (!line.empty()) lines.push_back(line);
    return lines;
}

TEST(MarkedLines, SameLinesAndIndexesAsAPlainSplitWhateverTheReads) {
    const std::vector<std::string_view> markers = {"Proc", "com.ex", ">>>"};
    // The markers stand at the start, inside and at the end of a line here, and some lines, one of
    // them empty, hold none but must still be counted.
    const std::string pieces[] = {"I/T( 1): plain",
                                  "I/T( 1): ProcessRecord{1 2:com.ex/u0}",
                                  "",
                                  "x >>> y",
                                  "Proc at the start",
                                  "ends with com.ex",
                                  "no marker at all"};
    const std::string ends[] = {"\n", "\r\n", "\r"};
    // A fixed seed gives the same 200 texts on every run.
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        std::string text;
        const int count = static_cast<int>(random() % 12);
        for (int i = 0; i < count; ++i) text += pieces[random() % std::size(pieces)] + ends[random() % 3];
        if (random() % 2) text += pieces[random() % std::size(pieces)];  // a last line without its end
        std::vector<std::pair<std::size_t, std::string>> expected;
        // The whole text is split rather than the pieces counted, because a piece ended by CR and
        // followed by the empty piece with LF joins into a single CR LF, one line fewer than the
        // pieces put in.
        const auto lines = split(text);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (std::any_of(markers.begin(), markers.end(),
                            [&](std::string_view m) { return lines[i].find(m) != std::string::npos; })) {
                // The index counts the unmarked lines too, so a match on the third line is entered
                // as 2 even when it is the first match.
                expected.emplace_back(i, lines[i]);
            }
        }
        // Where the wide scan cannot run, both values are false and the narrow scan runs twice.
        for (const bool wide : {false, wide_line_scan_runs_here()}) {
            // A new source for each scan, seeded with the round, hands both of them the same text
            // in the same random sizes.
            ChoppedSource source(text, static_cast<unsigned>(round));
            std::vector<std::pair<std::size_t, std::string>> visited;
            for_each_marked_line(
                source, markers,
                [&](std::size_t index, std::string_view line) {
                    // The pair holds a string, so the line is copied and the comparison below does
                    // not depend on the view outliving the visit.
                    visited.emplace_back(index, line);
                    return true;
                },
                wide);
            ASSERT_EQ(visited, expected) << ::testing::PrintToString(text) << (wide ? " wide" : " narrow");
        }
    }
}

}  // namespace
}  // namespace droidtail

namespace droidtail {
namespace {

TEST(MarkedLines, StopsWhereTheVisitAsks) {
    const std::vector<std::string_view> markers = {"x"};
    for (const bool wide : {false, wide_line_scan_runs_here()}) {
        ChoppedSource source("x1\nx2\nx3\n", 1);
        std::vector<std::size_t> visited;
        for_each_marked_line(
            source, markers,
            [&](std::size_t index, std::string_view) {
                visited.push_back(index);
                return index < 1;
            },
            wide);
        EXPECT_EQ(visited, (std::vector<std::size_t>{0, 1})) << (wide ? "wide" : "narrow");
    }
}

}  // namespace
}  // namespace droidtail
