#include "utils/line_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace droidtail {
namespace {

// The block-wise scan must agree with a byte-by-byte reading for every byte
// value at every position across the edges of its sixteen-byte blocks.
TEST(LineScan, EveryByteAtEveryPosition) {
    for (std::size_t length = 1; length < 40; ++length) {
        for (std::size_t at = 0; at < length; ++at) {
            for (int byte = 0; byte < 256; ++byte) {
                std::string line(length, 'x');
                line[at] = static_cast<char>(byte);
                const bool plain = byte >= 0x20 && byte <= 0x7E;
                ASSERT_EQ(scan_line(line).plain, plain) << length << " " << at << " " << byte;
            }
        }
    }
}

TEST(LineScan, PairsAnywhere) {
    for (std::size_t length = 2; length < 40; ++length) {
        for (std::size_t at = 0; at + 1 < length; ++at) {
            std::string line(length, 'x');
            line.replace(at, 2, "St");
            EXPECT_TRUE(scan_line(line).may_start) << line;
            line.replace(at, 2, "Ge");
            EXPECT_TRUE(scan_line(line).may_hold_native_tags) << line;
        }
        const LineFacts none = scan_line(std::string(length, 'S'));
        EXPECT_FALSE(none.may_start);
        EXPECT_FALSE(none.may_hold_native_tags);
    }
    EXPECT_TRUE(scan_line("").plain);
}

/// What a line's facts are, read plainly: the two-pass result, exact.
LineFacts facts_of(std::string_view line) {
    const bool plain = std::all_of(line.begin(), line.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
    return {plain, line.find("St") != line.npos, line.find("Ge") != line.npos};
}

// The one pass for the line end and the facts must give what finding the end
// first and then scanning the line gives: for a line end at every position of
// a block, pairs and odd bytes anywhere (also split by the line end or by the
// end of the bytes given), whatever lies past the LF after them.
TEST(LineScan, LineEndAndFactsInOnePassAgreeWithTwoPasses) {
    struct Variant {
        std::string pattern;  // put at a position of a line of 'x' and cut off by its end
        char after;           // what the padding holds
    };
    const std::vector<Variant> variants = {{"", 'x'},         {"St", 't'},   {"Ge", 'e'},    {"S", 't'},
                                           {"\xC3\xA9", 'x'}, {"\x1B", 'x'}, {"\x7F", '\n'}, {"\t", '\r'}};
    // "" is a line that the bytes given leave open.
    const std::vector<std::string> endings = {"\n", "\r\n", "\r", "\rSt\n", ""};
    std::vector<std::size_t (*)(std::string_view, bool, LineFacts&)> forms = {scan_to_line_end_narrow,
                                                                              scan_to_line_end};
    if (wide_line_scan_runs_here()) forms.push_back(scan_to_line_end_wide);
    // Lines past two wide blocks: a line end at every position of each.
    for (std::size_t length = 0; length < 74; ++length) {
        for (const Variant& variant : variants) {
            for (std::size_t at = 0; at < std::max<std::size_t>(length, 1); ++at) {
                std::string line = std::string(at, 'x') + variant.pattern;
                line.resize(length, 'x');
                for (const std::string& ending : endings) {
                    const std::string given = line + ending + (ending.empty() ? "" : "Ge St\n");
                    const std::string buffer = given + "\n" + std::string(LINE_SCAN_PADDING, variant.after);
                    for (const bool cr_ends_line : {true, false}) {
                        const std::string_view bytes(buffer.data(), given.size());
                        const std::size_t expected_length = bytes.find_first_of(cr_ends_line ? "\n\r" : "\n");
                        const std::string_view expected = bytes.substr(0, std::min(expected_length, bytes.size()));
                        const LineFacts facts = facts_of(expected);
                        for (std::size_t form = 0; form < forms.size(); ++form) {
                            LineFacts found;
                            const std::size_t length = forms[form](bytes, cr_ends_line, found);
                            const auto where = ::testing::Message()
                                               << "'" << given << "' cr " << cr_ends_line << " form " << form;
                            ASSERT_EQ(length, expected.size()) << where;
                            ASSERT_EQ(found.plain, facts.plain) << where;
                            ASSERT_EQ(found.may_start, facts.may_start) << where;
                            ASSERT_EQ(found.may_hold_native_tags, facts.may_hold_native_tags) << where;
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace droidtail
