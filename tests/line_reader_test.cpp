#include "input/line_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/trickle.h"

namespace droidtail {
namespace {

using testing::Trickle;

/// The lines of `text`, split one byte at a time.
std::vector<std::string> split(std::string_view text, LineEnds ends) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && (ends == LineEnds::Lf || text[i] != '\r')) continue;
        lines.emplace_back(text.substr(begin, i - begin));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        begin = i + 1;
    }
    if (begin < text.size()) lines.emplace_back(text.substr(begin));
    return lines;
}

/// Reads `text` at every read size and with both kinds of line end, and checks
/// each line and its facts against a split one byte at a time.
void expect_lines_and_facts(const std::string& text) {
    for (const std::size_t step : {1u, 7u, 16u, 17u, 4096u, 1u << 20}) {
        for (const LineEnds line_ends : {LineEnds::Any, LineEnds::Lf}) {
            const std::vector<std::string> expected = split(text, line_ends);
            LineReader reader(std::make_unique<Trickle>(text, step), line_ends);
            std::string_view line;
            std::string_view previous;
            std::size_t count = 0;
            for (; reader.read_line(line); ++count) {
                ASSERT_LT(count, expected.size());
                const std::string& want = expected[count];
                const auto where = ::testing::Message() << "line " << count << " step " << step;
                ASSERT_EQ(line, want) << where;
                // The line before stays where it was, whatever this read did to the buffer.
                if (count > 0) {
                    ASSERT_EQ(previous, expected[count - 1]) << where;
                }
                previous = line;
                const bool plain = std::all_of(want.begin(), want.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
                ASSERT_EQ(reader.facts().plain, plain) << where;
                ASSERT_EQ(reader.facts().may_start, want.find("St") != want.npos) << where;
                ASSERT_EQ(reader.facts().may_hold_native_tags, want.find("Ge") != want.npos) << where;
            }
            EXPECT_EQ(count, expected.size()) << "step " << step;
        }
    }
}

// Lines split across reads (a CR LF too, a pair too, a line across the end of
// the buffer) come out whole, each with the facts of its own bytes only.
TEST(LineReader, LinesAndTheirFactsWhateverTheReadsGive) {
    const std::vector<std::string> lines = {
        "",   "x",      "a line of printable ASCII", "S",           "tail",      "G",
        "e",  "St",     std::string(15, 'x') + "Ge", "caf\xC3\xA9", "tab\there", std::string(40, 'y') + "S",
        "tS", "\x1B[1m"};
    const std::vector<std::string> ends = {"\n", "\r\n", "\r", "\n", "\r\n"};
    std::string text;
    // More than the reader's first buffer, so that a line crosses its end.
    for (std::size_t i = 0; text.size() < 200 * 1024; ++i) text += lines[i % lines.size()] + ends[i % ends.size()];
    for (const std::string_view last : {"", "open last line S"}) expect_lines_and_facts(text + std::string(last));
}

// Runs of empty lines (taken without a scan) between lines with facts, across
// the reads and after a lone CR, come out one by one and with no fact of their neighbours.
TEST(LineReader, RunsOfEmptyLines) {
    std::string text;
    for (std::size_t i = 0; text.size() < 150 * 1024; ++i) {
        text += std::string(i % 300, '\n') + (i % 3 == 0 ? "Start \xC3\xA9Ge\r" : "x\n") + std::string(i % 7, '\n');
    }
    expect_lines_and_facts(text);
    expect_lines_and_facts(text + "last");
}

// Lines cut for their length, one after the other and between short ones:
// the line before each read stays where it was, a cut one too.
TEST(LineReader, TheLineBeforeStaysThroughCutLines) {
    const std::string long_line(LineReader::MAX_LINE_BYTES + 100, 'x');
    const std::string text = "before\n" + long_line + "\n" + long_line + "\nafter\n" + long_line;
    for (const std::size_t step : {1u << 16, 1u << 24}) {
        LineReader reader(std::make_unique<Trickle>(text, step), LineEnds::Any);
        std::vector<std::string> kept;
        std::string_view line;
        std::string_view previous;
        while (reader.read_line(line)) {
            if (!kept.empty()) {
                ASSERT_EQ(previous, kept.back()) << "line " << kept.size() << " step " << step;
            }
            kept.emplace_back(line);
            previous = line;
        }
        const std::string cut = long_line.substr(0, LineReader::MAX_LINE_BYTES) + LineReader::long_line_mark(100);
        EXPECT_EQ(kept, (std::vector<std::string>{"before", cut, cut, "after", cut})) << step;
    }
}

}  // namespace
}  // namespace droidtail
