#include "utils/line_scan.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace droidtail
