// The first pass over a capture: the lines that hold a marker, counted as the
// read loop counts lines, however the bytes arrive.

#include "input/marked_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "utils/line_scan.h"

namespace droidtail {
namespace {

/// Hands out its text in reads of random sizes up to `most`, as a pipe or a zip entry may.
class ChoppedSource : public ByteSource {
public:
    ChoppedSource(std::string text, unsigned seed, std::size_t most)
        : text_(std::move(text)), random_(seed), most_(most) {}
    std::size_t read(char* buffer, std::size_t size) override {
        const std::size_t n = std::min({size, text_.size() - at_, std::size_t(random_() % most_ + 1)});
        std::copy_n(text_.data() + at_, n, buffer);
        at_ += n;
        return n;
    }

private:
    std::string text_;
    std::size_t at_ = 0;
    std::mt19937 random_;
    std::size_t most_;
};

/// Holds its text in memory, followed by zeros, as a mapped capture does.
class TextInPlace : public InPlaceBytes {
public:
    explicit TextInPlace(const std::string& text) : text_(text + std::string(PADDING, '\0')), size_(text.size()) {}
    std::string_view bytes() const override { return std::string_view(text_).substr(0, size_); }
    std::size_t padding() const override { return PADDING; }
    void passed(std::size_t offset) override { ASSERT_LE(offset, size_); }

private:
    static constexpr std::size_t PADDING = 4096;
    std::string text_;
    std::size_t size_;
};

using Visited = std::vector<std::pair<std::size_t, std::string>>;

/// What each form of the search visits in `text`, read in chunks and in place:
/// every one must give `expected`.
void expect_every_form_visits(const std::string& text, std::span<const std::string_view> markers,
                              const Visited& expected, unsigned seed, std::size_t most_read) {
    for (const bool wide : {false, wide_line_scan_runs_here()}) {
        for (const bool in_place : {false, true}) {
            Visited visited;
            const auto visit = [&](std::size_t index, std::string_view line) {
                visited.emplace_back(index, line);
                return true;
            };
            ChoppedSource chopped(text, seed, most_read);
            TextInPlace mapped(text);
            if (in_place) {
                for_each_marked_line(mapped, markers, visit, wide);
            } else {
                for_each_marked_line(chopped, markers, visit, wide);
            }
            ASSERT_EQ(visited, expected) << (text.size() < 200 ? ::testing::PrintToString(text) : "")
                                         << (wide ? " wide" : " narrow") << (in_place ? " in place" : " read");
        }
    }
}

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
    const std::string pieces[] = {"I/T( 1): plain",
                                  "I/T( 1): ProcessRecord{1 2:com.ex/u0}",
                                  "",
                                  "x >>> y",
                                  "Proc at the start",
                                  "ends with com.ex",
                                  "no marker at all"};
    const std::string ends[] = {"\n", "\r\n", "\r"};
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        std::string text;
        const int count = static_cast<int>(random() % 12);
        for (int i = 0; i < count; ++i) text += pieces[random() % std::size(pieces)] + ends[random() % 3];
        if (random() % 2) text += pieces[random() % std::size(pieces)];  // a last line without its end
        Visited expected;
        const auto lines = split(text);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (std::any_of(markers.begin(), markers.end(),
                            [&](std::string_view m) { return lines[i].find(m) != std::string::npos; })) {
                expected.emplace_back(i, lines[i]);
            }
        }
        expect_every_form_visits(text, markers, expected, static_cast<unsigned>(round), 40);
    }
}

}  // namespace
}  // namespace droidtail

namespace droidtail {
namespace {

TEST(MarkedLines, AnyNumberOfMarkersFindsTheLinesOfEach) {
    // The wide search is built for each count of markers: one to many.
    const std::vector<std::string_view> all = {"Start proc ", ">>>>> ", "Killing ", "No longer want ", "has died",
                                               "_proc_",      "com.ex", "{x}",      "Process: ",       "pid: "};
    std::string text;
    for (int i = 0; i < 40; ++i) {
        text += "I/T( " + std::to_string(i) + "): line " + std::string(all[i % all.size()]) + " at " +
                std::to_string(i * 37 % 101) + (i % 9 == 4 ? "\r\n" : "\n");
    }
    const auto lines = split(text);
    for (std::size_t count = 1; count <= all.size(); ++count) {
        const std::span<const std::string_view> markers(all.data(), count);
        Visited expected;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i % all.size() < count) expected.emplace_back(i, lines[i]);
        }
        expect_every_form_visits(text, markers, expected, static_cast<unsigned>(count), 40);
    }
}

TEST(MarkedLines, CountsLinesAcrossBlocksAndPastALineTooLongToLookAt) {
    // Megabytes of lines, a marker now and then, and one marked line longer
    // than any looked at: the search's blocks and windows split them anywhere.
    const std::vector<std::string_view> markers = {"com.ex"};
    std::string text;
    Visited expected;
    std::size_t index = 0;
    for (; text.size() < 3 * MAX_MARKED_LINE; ++index) {
        std::string line = "I/Tag( " + std::to_string(index) + "): " + std::string(index % 97, 'y');
        if (index % 331 == 5) line += " com.ex";
        if (index == 9000) line += std::string(MAX_MARKED_LINE, 'z') + " com.ex";
        if (index % 331 == 5 && index != 9000) expected.emplace_back(index, line);
        text += line + (index % 7 == 3 ? "\r\n" : index % 11 == 4 ? "\r" : "\n");
    }
    expect_every_form_visits(text, markers, expected, 3, 1u << 16);
}

TEST(MarkedLines, StopsWhereTheVisitAsks) {
    const std::vector<std::string_view> markers = {"x"};
    for (const bool wide : {false, wide_line_scan_runs_here()}) {
        ChoppedSource source("x1\nx2\nx3\n", 1, 40);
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
