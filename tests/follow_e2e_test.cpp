// droidtail on a piped log in which a followed application starts in each
// start shape, logs, crashes, dies in each death shape and starts again.

#include <gtest/gtest.h>

#include "support/run_droidtail.h"

namespace droidtail {
namespace {

using testing::read_test_data;
using testing::run_droidtail;
using testing::RunResult;

// Wide enough that no line of the fixture wraps.
const testing::EnvChanges WIDE = {{"COLUMNS", "200"}};

std::string lifecycle_log() { return read_test_data("follow/lifecycle.log"); }

std::string repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

std::string yellow(const std::string& text) { return "\x1b[93m" + text + "\x1b[0m"; }

/// How a banner looks: coloured bars and fields, or bars of block characters.
struct BannerStyle {
    bool colors = true;
    int bar_width = 24;
    int pid_width = 5;

    std::string start_bar() const {
        return colors ? "\x1b[92;102m" + std::string(bar_width, ' ') + "\x1b[0m" : repeat("▓", bar_width);
    }
    std::string death_bar() const {
        return colors ? "\x1b[91;101m" + std::string(bar_width, ' ') + "\x1b[0m" : repeat("▒", bar_width);
    }
    std::string field(const std::string& value) const {
        const std::string text = value.empty() ? std::string(pid_width, '-') : value;
        return colors ? yellow(text) : text;
    }
    std::string start(const std::string& package, const std::string& target, const std::string& pid,
                      const std::string& uid = "", const std::string& gids = "") const {
        const std::string bar = start_bar();
        return bar + "\n" + bar + " Process " + field(package) + " created for " + field(target) + "\n" + bar +
               " PID: " + field(pid) + "   UID: " + field(uid) + "   GIDs: " + field(gids) + "\n" + bar + "\n";
    }
    std::string death(const std::string& name, const std::string& pid) const {
        const std::string bar = death_bar();
        return bar + "\n" + bar + " Process " + field(name) + " (PID: " + field(pid) + ") ended\n" + bar + "\n";
    }
};

const BannerStyle COLORED;
const BannerStyle PLAIN{false};

/// The banners of the fixture, in the order it shows them.
std::string first_start(const BannerStyle& s) { return s.start("com.example.app", "com.example.app/.MainActivity", "1001"); }
std::string first_death(const BannerStyle& s) { return s.death("com.example.app", "1001"); }
std::string second_start(const BannerStyle& s) {
    return s.start("com.example.app", "activity com.example.app/.MainActivity", "1002", "10077", "{50077, 3003}");
}
std::string remote_start(const BannerStyle& s) {
    return s.start("com.example.app:remote", "com.example.app/.SyncService", "1005");
}
std::string second_death(const BannerStyle& s) { return s.death("com.example.app", "1002"); }
std::string third_start(const BannerStyle& s) { return s.start("com.example.app", "", "1003", "10077"); }
std::string third_death(const BannerStyle& s) { return s.death("com.example.app", "1003"); }
std::string other_death(const BannerStyle& s) { return s.death("com.other", "2001"); }

const std::string NOTICE = "\x1b[1;96mCapturing logcat messages from packages: [com.example.app]…\x1b[0m\n";

TEST(Follow, ShowsOnlyTheFollowedAppAcrossRestarts) {
    const RunResult result = run_droidtail({"com.example.app"}, lifecycle_log(), WIDE);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // com.other's start is not followed and gets no banner; every death does.
    // The debuggerd line of PID 180 is dropped; the frame logged under 1001 is
    // shown under it without its indentation.
    const std::string expected =
        NOTICE + first_start(COLORED) +
        "\x1b[91mAppTag              \x1b[0m \x1b[30;104m D \x1b[0m first message\n"
        "                     \x1b[30;106m V \x1b[0m verbose detail\n"
        "\x1b[94mNet                 \x1b[0m \x1b[30;103m W \x1b[0m slow network\n"
        "\x1b[96mStrictMode          \x1b[0m \x1b[30;104m D \x1b[0m StrictMode policy violation"
        "\x1b[91m; ~duration=\x1b[0m\x1b[93m319 ms\x1b[0m\n"
        "\x1b[92mdalvikvm            \x1b[0m \x1b[30;104m D \x1b[0m "
        "GC_CONCURRENT freed 2049K, 65% free 3571K/9991K, paused 2ms+2ms\n"
        "\x1b[93mViewRootImpl        \x1b[0m \x1b[30;102m I \x1b[0m system noise\n"
        "\x1b[95mViewRootImplExtImpl \x1b[0m \x1b[30;102m I \x1b[0m vendor noise\n"
        "\x1b[91mlibc                \x1b[0m \x1b[30;101m F \x1b[0m "
        "Fatal signal 11 (SIGSEGV) at 0x00000000 (code=1), thread 1001 (example.app)\n"
        "\x1b[94mDEBUG               \x1b[0m \x1b[30;102m I \x1b[0m "
        "#01  pc 00001234  /data/app-lib/com.example.app-1/libnative.so\n" +
        first_death(COLORED) + second_start(COLORED) +
        "\x1b[91mAppTag              \x1b[0m \x1b[30;102m I \x1b[0m second life\n" + remote_start(COLORED) +
        "\x1b[96mSyncTag             \x1b[0m \x1b[30;104m D \x1b[0m remote process working\n" +
        second_death(COLORED) + third_start(COLORED) +
        "\x1b[91mAppTag              \x1b[0m \x1b[30;48;2;250;65;25m E \x1b[0m third life\n" + third_death(COLORED) +
        other_death(COLORED);
    EXPECT_EQ(result.out, expected);
}

TEST(Follow, NamedProcessFollowsOnlyThatProcess) {
    const std::string log = lifecycle_log();
    const RunResult remote = run_droidtail({"com.example.app:remote"}, log, WIDE);
    ASSERT_EQ(remote.status, 0) << remote.err;
    EXPECT_NE(remote.out.find(remote_start(COLORED)), std::string::npos);
    EXPECT_NE(remote.out.find("remote process working"), std::string::npos);
    EXPECT_EQ(remote.out.find("created for \x1b[93mcom.example.app/.MainActivity"), std::string::npos);
    EXPECT_EQ(remote.out.find("first message"), std::string::npos);

    // A trailing colon names the main process alone.
    const RunResult main_only = run_droidtail({"com.example.app:"}, log, WIDE);
    ASSERT_EQ(main_only.status, 0) << main_only.err;
    EXPECT_NE(main_only.out.find(first_start(COLORED)), std::string::npos);
    EXPECT_NE(main_only.out.find(third_start(COLORED)), std::string::npos);
    EXPECT_NE(main_only.out.find("first message"), std::string::npos);
    EXPECT_EQ(main_only.out.find("com.example.app:remote"), std::string::npos);
    EXPECT_EQ(main_only.out.find("remote process working"), std::string::npos);
}

TEST(Follow, NothingNamedFollowsEveryStart) {
    const RunResult result = run_droidtail({}, lifecycle_log(), WIDE);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find(COLORED.start("com.other", "com.other/.Main", "2001")), std::string::npos);
    EXPECT_NE(result.out.find("other app talking"), std::string::npos);
    EXPECT_NE(result.out.find("zygote ready"), std::string::npos);
    // Every DEBUG frame now passes and is shown under the last started app, 1001.
    EXPECT_NE(result.out.find(" #00  pc 0000d5f8"), std::string::npos);
}

}  // namespace
}  // namespace droidtail
