/*
 * Checks the decisions that settle whether a log line is shown and whose line it is: tag matching,
 * package matching, the combined line filter and the moving of native backtrace frames to the app.
 * Tables of cases drive the matchers, each case being one parameter of its suite, while the line
 * filter is tried on State objects built inside the tests. Where two routes give the same
 * decision, the free function beside the compiled matcher or the short filter path beside the one
 * by lists, both are run on the same input and must agree.
 */
#include "follow/filters.h"

#include <gtest/gtest.h>

#include "model/state.h"
#include "support/tag_oracle.h"

namespace droidtail {
namespace {

using testing::is_matching_tag;

// Wraps each system entry in ^ and $ so that it has to cover the whole tag. The entries are
// pattern text already, so they go in unescaped: "ViewRootImpl" becomes "^ViewRootImpl$", which no
// longer covers "ViewRootImplExtImpl", and that tag therefore needs an entry of its own.
std::vector<std::string> anchored_system_tags() {
    std::vector<std::string> entries;
    for (const auto tag : SYSTEM_TAGS) {
        std::string entry = "^";
        entry.append(tag).append("$");
        entries.push_back(std::move(entry));
    }
    return entries;
}

// One tag tried against one list of entries. The name becomes part of the generated test's name,
// so it must be unique in its suite and hold just letters, digits or underscores.
struct TagCase {
    const char* name;
    std::vector<std::string> entries;
    const char* tag;
    bool expected;
};

class TagMatching : public ::testing::TestWithParam<TagCase> {};

// Asks the matcher twice for the same tag because the second answer may come by another route than
// the first, and it must not differ.
TEST_P(TagMatching, FreeFunctionAndCompiledListAgree) {
    const TagCase& c = GetParam();
    EXPECT_EQ(is_matching_tag(c.tag, c.entries), c.expected);
    const TagMatcher matcher(c.entries);
    EXPECT_EQ(matcher.matches(c.tag), c.expected);
    EXPECT_EQ(matcher.matches(c.tag), c.expected) << "second, cached answer";
}

// An entry is tried as a pattern from the start of the tag, then as literal text anywhere in it.
// "[UAH_CLIENT]" shows both steps: as a pattern it is a set of single characters that lacks the
// leading "x" of "x[UAH_CLIENT]", so the match comes from the literal text.
INSTANTIATE_TEST_SUITE_P(
    Cases, TagMatching,
    ::testing::Values(
        TagCase{"SubstringAtEnd", {"Binder"}, "JavaBinder", true},
        TagCase{"SubstringAtStart", {"Binder"}, "BinderProxy", true},
        TagCase{"SubstringIsCaseSensitive", {"binder"}, "JavaBinder", false},
        TagCase{"PatternAtStart", {"Activity.*"}, "ActivityManager", true},
        TagCase{"PatternNotInMiddle", {"Activity.*"}, "MyActivityManager", false},
        TagCase{"PatternNeedNotReachEnd", {"Act[a-z]"}, "ActivityManager", true},
        TagCase{"AnchoredHidesWholeTag", {"^ViewRootImpl$"}, "ViewRootImpl", true},
        TagCase{"AnchoredSparesLongerTag", {"^ViewRootImpl$"}, "ViewRootImplExtImpl", false},
        // "a.b" fails as a pattern on "xa.b" (not at the start) but occurs literally.
        TagCase{"FailedPatternMatchesLiterally", {"a.b"}, "xa.b", true},
        TagCase{"BracketsLiteral", {"[UAH_CLIENT]"}, "x[UAH_CLIENT]", true},
        TagCase{"EmptyEntryMatchesEverything", {""}, "Anything", true},
        TagCase{"EntryIsStripped", {"  Binder  "}, "JavaBinder", true},
        TagCase{"LaterEntryMatches", {"Foo", "Bar"}, "xBarx", true},
        TagCase{"NoEntryMatches", {"Foo", "Bar"}, "Baz", false}, TagCase{"EmptyList", {}, "Baz", false},
        TagCase{"SystemVriBrackets", anchored_system_tags(), "VRI[MainActivity]", true},
        TagCase{"SystemAdrenoPrefix", anchored_system_tags(), "AdrenoGLES-0", true},
        TagCase{"SystemDynamicFramerate", anchored_system_tags(), "DynamicFramerate  [x]", true},
        TagCase{"SystemDottedTag", anchored_system_tags(), "oplus.android.OplusFrameworkFactoryImpl", true},
        TagCase{"SystemDotIsNotAnyCharacter", anchored_system_tags(), "oplusXandroid.OplusFrameworkFactoryImpl", false},
        TagCase{"SystemExtImplHasOwnEntry", anchored_system_tags(), "ViewRootImplExtImpl", true},
        TagCase{"SystemSparesAppTag", anchored_system_tags(), "MyApp", false},
        TagCase{"SystemSparesSuffixedTag", anchored_system_tags(), "libcamera", false}),
    [](const auto& info) { return info.param.name; });

// Positions are fixed here, so adding or removing a system tag shifts the indexes below as well as
// the count. The size is asserted first, which stops the test before an index could run past the
// end.
TEST(SystemTags, HoldsSeventyTwoEntriesInOrder) {
    ASSERT_EQ(SYSTEM_TAGS.size(), 72u);
    EXPECT_EQ(SYSTEM_TAGS.front(), "Tile");
    EXPECT_EQ(SYSTEM_TAGS[11], R"(VRI\[.*?\])");
    EXPECT_EQ(SYSTEM_TAGS[21], "ViewRootImpl");
    EXPECT_EQ(SYSTEM_TAGS[48], "ViewRootImplExtImpl");
    EXPECT_EQ(SYSTEM_TAGS[65], R"(DynamicFramerate\s*\[.*?\])");
    EXPECT_EQ(SYSTEM_TAGS.back(), R"(oplus\.android\.OplusFrameworkFactoryImpl)");
    // Sorted by length, as the list is kept, so an entry out of place shows up.
    for (std::size_t i = 1; i < SYSTEM_TAGS.size(); ++i) {
        // Equal lengths are allowed next to each other. The length is that of the pattern text, so
        // the backslashes in an entry count too.
        EXPECT_LE(SYSTEM_TAGS[i - 1].size(), SYSTEM_TAGS[i].size()) << SYSTEM_TAGS[i];
    }
}

// The first entry compiles and the second does not, so the message has to pick out the one at
// fault and give the reason as well.
TEST(TagMatcher, RefusesEntryThatDoesNotCompileNamingIt) {
    try {
        TagMatcher matcher({"Good", "Bad(tag"});
        FAIL() << "no error";
    } catch (const TagPatternError& error) {
        const std::string what = error.what();
        EXPECT_NE(what.find("'Bad(tag'"), std::string::npos) << what;
        EXPECT_NE(what.find("missing closing parenthesis"), std::string::npos) << what;
    }
}

// The same entry that makes the TagMatcher constructor throw is accepted here and compared as
// plain text. The tag must contain the entry, not the other way round, so "Bad" does not match
// "Bad(tag".
TEST(TagMatcher, FreeFunctionLeavesUncompilableEntryToSubstringTest) {
    EXPECT_TRUE(is_matching_tag("xBad(tagx", {"Bad(tag"}));
    EXPECT_FALSE(is_matching_tag("Bad", {"Bad(tag"}));
}

// Feeds 10000 distinct tags through one matcher and asks for "Keep" after each, so a wrong answer
// for a new tag or for the repeated one shows at the step where it first happens.
TEST(TagMatcher, CacheStaysCorrectPastItsBound) {
    const TagMatcher matcher({"^Keep$"});
    for (int i = 0; i < 10000; ++i) {
        ASSERT_FALSE(matcher.matches("Tag" + std::to_string(i)));
        ASSERT_TRUE(matcher.matches("Keep"));
    }
}

// Named entries must equal the whole process name, while a catchall entry also takes that name
// followed by ":" and a suffix. Hence "com.app" as a catchall takes "com.app:remote" but not
// "com.app2".
struct PackageCase {
    const char* name;
    std::vector<std::string> named;
    std::vector<std::string> catchall;
    const char* process;
    bool expected;
};

class PackageMatching : public ::testing::TestWithParam<PackageCase> {};

TEST_P(PackageMatching, Decides) {
    const PackageCase& c = GetParam();
    EXPECT_EQ(is_matching_package(c.process, c.named, c.catchall), c.expected);
}

// Two empty lists accept every process, unlike an empty tag list, which matches nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, PackageMatching,
    ::testing::Values(PackageCase{"CatchallMain", {}, {"com.app"}, "com.app", true},
                      PackageCase{"CatchallSubprocess", {}, {"com.app"}, "com.app:remote", true},
                      PackageCase{"CatchallRejectsLongerName", {}, {"com.app"}, "com.app2", false},
                      PackageCase{"CatchallRejectsOther", {}, {"com.app"}, "com.other", false},
                      PackageCase{"CatchallIsCaseSensitive", {}, {"com.app"}, "com.App", false},
                      PackageCase{"NamedExact", {"com.app:remote"}, {}, "com.app:remote", true},
                      PackageCase{"NamedRejectsMain", {"com.app:remote"}, {}, "com.app", false},
                      PackageCase{"NamedRejectsOtherSuffix", {"com.app:remote"}, {}, "com.app:ui", false},
                      // "com.app:" on the command line is the named process com.app.
                      PackageCase{"NamedMainOnly", {"com.app"}, {}, "com.app", true},
                      PackageCase{"NamedMainRejectsSubprocess", {"com.app"}, {}, "com.app:remote", false},
                      PackageCase{"EitherList", {"com.a:x"}, {"com.b"}, "com.b:y", true},
                      PackageCase{"NothingNamedFollowsAll", {}, {}, "anything", true}),
    [](const auto& info) { return info.param.name; });

// Builds a state that follows a single process; the map is keyed by PID and holds the process
// name.
State state_following(std::string pid) {
    State state;
    state.pids_map.emplace(std::move(pid), "com.app");
    return state;
}

TEST(LineFilter, DropsInOrder) {
    FollowSettings follow;
    State state = state_following("100");
    state.log_level = LogLevel::Warn;
    state.ignore_tags = TagMatcher({"Noisy"});
    state.include_tags = TagMatcher({"App", "Noisy"});

    EXPECT_FALSE(is_line_dropped("100", LogLevel::Warn, "App", state, follow));
    EXPECT_FALSE(is_line_dropped("100", LogLevel::Fatal, "App", state, follow));
    EXPECT_TRUE(is_line_dropped("200", LogLevel::Warn, "App", state, follow)) << "PID not followed";
    EXPECT_TRUE(is_line_dropped("100", LogLevel::Info, "App", state, follow)) << "below the level";
    EXPECT_TRUE(is_line_dropped("100", LogLevel::Warn, "Noisy", state, follow)) << "ignore list wins over include list";
    EXPECT_TRUE(is_line_dropped("100", LogLevel::Warn, "Other", state, follow)) << "not on the include list";

    // Following everything lifts the PID test alone: PID 200 now passes at Warn, yet Debug is
    // still under the minimum level and stays dropped.
    follow.all = true;
    EXPECT_FALSE(is_line_dropped("200", LogLevel::Warn, "App", state, follow));
    EXPECT_TRUE(is_line_dropped("200", LogLevel::Debug, "App", state, follow));
}

// The fast path of a run that shows every process and lists no tags decides
// as the general path does: every level against every -l, every PID.
TEST(LineFilter, TheFastPathDecidesAsTheListsDo) {
    constexpr LogLevel LEVELS[] = {LogLevel::Verbose, LogLevel::Debug, LogLevel::Info,
                                   LogLevel::Warn,    LogLevel::Error, LogLevel::Fatal};
    // Counts the drops so that two paths agreeing on a wrong answer, such as never dropping, still
    // fail. Of the 288 combinations, 141 must be dropped.
    std::size_t dropped = 0;
    for (const bool all : {false, true}) {
        for (const bool any_pid : {false, true}) {
            for (const LogLevel least : LEVELS) {
                // No tag lists are set, leaving level and PID to decide; 100 is followed and 200
                // is not.
                State state = state_following("100");
                state.log_level = least;
                for (const LogLevel level : LEVELS) {
                    for (const std::string_view pid : {"100", "200"}) {
                        const FollowSettings follow{.all = all};
                        const bool fast = is_line_dropped(pid, level, "App", state, follow, any_pid);
                        EXPECT_EQ(fast, is_line_dropped_by_lists(pid, level, "App", state, follow, any_pid))
                            << "all " << all << ", any PID " << any_pid << ", -l " << static_cast<int>(least)
                            << ", level " << static_cast<int>(level) << ", PID " << pid;
                        dropped += fast;
                    }
                }
            }
        }
    }
    // Below the level: 15 of the 36 pairs of levels, for each run and PID; and,
    // where the PID decides, the other 21 of the PID not followed.
    EXPECT_EQ(dropped, 4u * 2u * 15u + 21u);
}

// An empty entry matches every tag, so its effect depends on the list that holds it.
TEST(LineFilter, EmptyEntryHidesEverythingOrLetsEverythingThrough) {
    FollowSettings follow;
    follow.all = true;
    State state;
    state.ignore_tags = TagMatcher({""});
    EXPECT_TRUE(is_line_dropped("1", LogLevel::Info, "Any", state, follow));
    // The ignore list must be emptied first, since it wins over the include list and would go on
    // hiding the line.
    state.ignore_tags = TagMatcher();
    state.include_tags = TagMatcher({"Nope", ""});
    EXPECT_FALSE(is_line_dropped("1", LogLevel::Info, "Any", state, follow));
}

// An app_pid of nullopt means that no app process is known yet; an expected_owner of nullopt means
// that the line ends up with no owner.
struct BacktraceCase {
    const char* name;
    const char* tag;
    const char* message;
    std::optional<std::string> app_pid;
    const char* expected_message;
    std::optional<std::string> expected_owner;
};

class Backtrace : public ::testing::TestWithParam<BacktraceCase> {};

// Message and owner are changed in place. The owner starts as "55", a PID that no case uses for
// the app, so an untouched owner can be told from a reassigned or cleared one.
TEST_P(Backtrace, Reattributes) {
    const BacktraceCase& c = GetParam();
    State state;
    state.app_pid = c.app_pid;
    std::string_view message = c.message;
    std::optional<std::string_view> owner = "55";
    reattribute_backtrace(c.tag, message, owner, state);
    EXPECT_EQ(message, c.expected_message);
    EXPECT_EQ(owner ? std::optional<std::string>(*owner) : std::nullopt, c.expected_owner);
}

// A frame loses its leading blanks and takes the app's PID. With no app known the blanks still go,
// but the owner is cleared instead of staying "55". Anything that is not a frame under the exact
// tag "DEBUG" keeps both its blanks and its owner; "#00 pc:1234" fails because a colon follows
// "pc".
INSTANTIATE_TEST_SUITE_P(
    Cases, Backtrace,
    ::testing::Values(
        BacktraceCase{"FrameGoesToApp", "DEBUG", "    #00  pc 0001a2b4  /system/lib/libc.so", "4242",
                      "#00  pc 0001a2b4  /system/lib/libc.so", "4242"},
        BacktraceCase{"NoAppYetLeavesNoOwner", "DEBUG", "  #01 pc 00001234  /x.so", std::nullopt,
                      "#01 pc 00001234  /x.so", std::nullopt},
        BacktraceCase{"LowerCaseTagUntouched", "debug", "  #00 pc 1 /x.so", "4242", "  #00 pc 1 /x.so", "55"},
        BacktraceCase{"NotAFrameKeepsSpaces", "DEBUG", "  signal 11 (SIGSEGV)", "4242", "  signal 11 (SIGSEGV)", "55"},
        BacktraceCase{"PcNeedsWhitespaceAfter", "DEBUG", "  #00 pc:1234", "4242", "  #00 pc:1234", "55"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace droidtail
