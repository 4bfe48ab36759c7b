// The literals read out of a pattern, one of which every match must hold.

#include "utils/pattern_literals.h"

#include <gtest/gtest.h>

namespace droidtail {
namespace {

TEST(RequiredLiterals, ReadsTheLongestRunEachAlternativeMustMatch) {
    using Literals = std::vector<std::string>;
    const struct Case {
        const char* pattern;
        Literals literals;  ///< empty: no literal can be read safely
    } cases[] = {
        {"Exception|error", {"Exception", "error"}},
        {"\\d+ ms", {" ms"}},
        {"\\d+ms", {"ms"}},
        {"caf\xC3\xA9 ouvert", {"caf\xC3\xA9 ouvert"}},
        // A quantifier that allows none takes its character out of the run.
        {"colou?r", {"colo"}},
        {"ab*cd", {"cd"}},
        {"xy{0,2}z", {"x"}},
        {"caf\xC3\xA9?s", {"caf"}},
        {"ab+cd", {"ab"}},
        {"ab{2}c", {"ab"}},
        {"ab+?", {"ab"}},
        // Escaped punctuation stands for itself; classes, groups and assertions end a run.
        {"a\\.b", {"a.b"}},
        {"\\bfoo\\b[0-9]+bar", {"foo"}},
        {"x(?:ab|cd)yz", {"yz"}},
        {"(?<=pre)fix", {"fix"}},
        {"[]x)]abc", {"abc"}},
        {"[[:alpha:]]+done", {"done"}},
        {"^start.*end$", {"start"}},
        {"} and ]", {"} and ]"}},
        // No prefilter: an alternative with no literal, options, quoting, verbs, escapes of characters.
        {"error|\\d+", {}},
        {"a|", {}},
        {"\\d+", {}},
        {"(error)", {}},
        {"(?i)error", {}},
        {"(?i:err)or", {}},
        {"err(?x) or", {}},
        {"(*UTF)error", {}},
        {"x(a(*ACCEPT))yz", {}},
        {"\\Qa.b\\E", {}},
        {"\\x41BC", {}},
        {"\\cXyz", {}},
        {"(a)\\1bc", {}},
        {"x[\\cX]yz", {}},
        {"ab{,2}", {}},
        {"ab{x}", {}},
        {"(?#note)abc", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(required_literals(c.pattern), c.literals) << c.pattern;
}

}  // namespace
}  // namespace droidtail
