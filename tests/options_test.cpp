/*
 * Checks how command-line values become filter lists: tag entries are split at commas and trimmed,
 * the system tags take the place of the ignore list, and package arguments lose their repeats and
 * are sorted into whole packages and named processes. The tests give literal input and compare the
 * results in order, so a change of order fails them too.
 */
#include <gtest/gtest.h>

#include "cli/options.h"
#include "follow/filters.h"
#include "model/cli_args.h"

namespace droidtail {
namespace {

using Names = std::vector<std::string>;

struct SplitCase {
    Names entries;
    Names pieces;
};

class SplitEntries : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitEntries, PiecesInOrder) { EXPECT_EQ(split_entries(GetParam().entries), GetParam().pieces); }

// Trimming takes tabs and the no-break space (bytes C2 A0) as well as blanks. Empty pieces are
// kept, so "A," gives "A" and "", and an inner blank does not split: "a b" stays whole.
INSTANTIATE_TEST_SUITE_P(TagLists, SplitEntries,
                         ::testing::Values(SplitCase{{"A,B", "C"}, {"A", "B", "C"}},
                                           SplitCase{{" A ,\tB\xC2\xA0", "  C"}, {"A", "B", "C"}},
                                           SplitCase{{"A,"}, {"A", ""}}, SplitCase{{",,x"}, {"", "", "x"}},
                                           SplitCase{{"^Ab.*$", "a b"}, {"^Ab.*$", "a b"}}));

TEST(TagLists, SystemTagsReplaceTheIgnoreListAnchored) {
    CliArgs args;
    args.ignore_system_tags = true;
    args.ignore_tag = Names{"X"};
    args.tag = Names{"A,B", "C"};
    const TagLists lists = prepare_tag_lists(args);
    ASSERT_EQ(lists.ignore.size(), SYSTEM_TAGS.size());
    for (std::size_t i = 0; i < SYSTEM_TAGS.size(); ++i) {
        EXPECT_EQ(lists.ignore[i], "^" + std::string(SYSTEM_TAGS[i]) + "$");
    }
    EXPECT_EQ(lists.include, (Names{"A", "B", "C"}));
}

TEST(TagLists, AbsentListsStayAbsent) {
    CliArgs args;
    args.ignore_tag = Names{" A ,"};
    const TagLists lists = prepare_tag_lists(args);
    EXPECT_EQ(lists.ignore, (Names{"A", ""}));
    EXPECT_TRUE(lists.include.empty());
}

TEST(PackageList, DuplicatesGoFirstPlaceKept) {
    EXPECT_EQ(remove_duplicates({"b", "a", "b", "c", "a"}), (Names{"b", "a", "c"}));
}

TEST(PackageList, SplitIntoCatchAllPackagesAndNamedProcesses) {
    // One colon at the end is taken off and makes the rest a process name: "x:" gives "x" and
    // "x::" gives "x:". A colon inside, as in "com.app:remote", leaves the name whole.
    const PackageLists lists = split_packages({"com.app", "x:", "x::", "com.app:remote", "other"});
    EXPECT_EQ(lists.catchall_packages, (Names{"com.app", "other"}));
    EXPECT_EQ(lists.named_processes, (Names{"x", "x:", "com.app:remote"}));
}

}  // namespace
}  // namespace droidtail
