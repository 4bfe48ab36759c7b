// The test of a text for any of several literals, each on two of its bytes.

#include "utils/pattern_literal_set.h"

#include <gtest/gtest.h>

namespace droidtail {
namespace {

// Literals of several lengths, so that in one text some are tested in wide
// blocks and some not, and a longer one's last block stops short of the
// shortest one's. The filler holds the bytes each is tested on (Q and Z)
// wherever they may stand, and none of the literals.
TEST(LiteralSet, FindsEachLiteralAtEveryPlacePastNearMisses) {
    std::string longest;
    while (longest.size() < 40) longest += "aQuZa";
    longest.back() = 'e';
    const std::vector<std::string> literals = {"aQuZe", "Zq", longest};
    LiteralSet set(std::vector<std::string>{literals[0]});
    set.add(LiteralSet(std::vector<std::string>{literals[1], literals[2]}));
    for (std::size_t size = 0; size <= 100; ++size) {
        std::string filler;
        while (filler.size() < size) filler += "aQuZa";
        filler.resize(size);
        ASSERT_FALSE(set.found_in(filler)) << filler;
        for (const std::string& literal : literals) {
            for (std::size_t at = 0; at + literal.size() <= size; ++at) {
                std::string text = filler;
                text.replace(at, literal.size(), literal);
                ASSERT_TRUE(set.found_in(text)) << literal << " in " << text;
            }
        }
    }
}

TEST(LiteralSet, AnEmptyLiteralIsInEveryTextAndNoLiteralInNone) {
    EXPECT_FALSE(LiteralSet().found_in("some text"));
    EXPECT_TRUE(LiteralSet(std::vector<std::string>{"", "absent"}).found_in(""));
    EXPECT_TRUE(LiteralSet(std::vector<std::string>{"", "absent"}).found_in(std::string(64, 'x')));
}

}  // namespace
}  // namespace droidtail
