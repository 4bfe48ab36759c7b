// `cmake --install` of the build tree into a folder of the test's own: the files
// and where they go, the installed binary finding its project.toml there (also
// once the whole tree is moved), bash and fish finding the installed completions, and an
// install after a build of the binary alone writing the man page and completions itself.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/run_droidtail.h"
#include "utils/metadata.h"

namespace droidtail {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::HasSubstr;
using testing::RunResult;
using ::testing::StartsWith;

/// Every file under `root`, as paths relative to it, sorted.
std::vector<std::string> files_under(const std::string& root) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_directory()) files.push_back(fs::relative(entry.path(), root).string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string install_into(const std::string& prefix) {
    const RunResult install =
        testing::run_droidtail({"--install", DROIDTAIL_BUILD_DIR, "--prefix", prefix}, "", {}, DROIDTAIL_CMAKE);
    EXPECT_EQ(install.status, 0) << install.out << install.err;
    return prefix;
}

TEST(Install, EveryFileWhereItsToolLooksAndTheBinaryRunsFromThere) {
    const std::string prefix = install_into(fs::canonical(testing::make_temp_dir()).string() + "/usr");
    std::vector<std::string> expected{
        "bin/droidtail",
        "share/bash-completion/completions/droidtail",
        "share/droidtail/project.toml",
        "share/fish/vendor_completions.d/droidtail.fish",
        "share/man/man1/droidtail.1",
        std::string(DROIDTAIL_ZSH_COMPLETION_DIR) + "/_droidtail",
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files_under(prefix), expected);

    const Metadata metadata = read_metadata(std::string(DROIDTAIL_SOURCE_DIR) + "/project.toml");
    const std::string binary = prefix + "/bin/droidtail";
    const RunResult version = testing::run_droidtail({"-v"}, "", {}, binary);
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(version.out, *metadata.version + "\n");
    EXPECT_THAT(testing::run_droidtail({"-h"}, "", {}, binary).out, StartsWith("usage: droidtail [-h]"));

    // The installed tree works wherever it is moved: the binary looks in ../share.
    const std::string moved = fs::path(prefix).parent_path().string() + "/moved";
    fs::rename(prefix, moved);
    EXPECT_EQ(testing::run_droidtail({"-v"}, "", {}, moved + "/bin/droidtail").out, *metadata.version + "\n");

    // bash-completion and fish look in the share folders of XDG_DATA_DIRS (bash-completion in
    // /usr/local/share and /usr/share when it is unset), where the installed scripts stand;
    // fish loads a command's completion once the command is on PATH.
    const std::string home = testing::make_temp_dir();  // no user configuration of either shell
    const char* path = std::getenv("PATH");
    const testing::EnvChanges data_dirs{{"XDG_DATA_DIRS", moved + "/share"},
                                        {"PATH", moved + "/bin:" + (path ? path : "/usr/bin:/bin")},
                                        {"HOME", home},
                                        {"XDG_CONFIG_HOME", home},
                                        {"XDG_DATA_HOME", home}};
    const RunResult bash = testing::run_droidtail(
        {"bash", "--norc", "--noprofile", "-c",
         "source /usr/share/bash-completion/bash_completion && __load_completion droidtail && complete -p droidtail"},
        "", data_dirs, "/usr/bin/env");
    EXPECT_EQ(bash.out, "complete -F _droidtail droidtail\n") << bash.err;
    const RunResult fish =
        testing::run_droidtail({"fish", "-c", "complete -C 'droidtail --log-level '"}, "", data_dirs, "/usr/bin/env");
    EXPECT_THAT(fish.out, StartsWith("D\t"));
}

/// A build tree of the sources in `build`, configured with `options` (the test suite's own
/// prefix and zsh folder unless they say otherwise), holding the built binary and its
/// project.toml and nothing else built: what a build of the binary alone leaves.
std::string binary_alone_build(const std::string& build, std::vector<std::string> options = {}) {
    options.insert(options.begin(), {"-S", DROIDTAIL_SOURCE_DIR, "-B", build, "-DBUILD_TESTING=OFF",
                                     std::string("-DCMAKE_INSTALL_PREFIX=") + DROIDTAIL_INSTALL_PREFIX,
                                     std::string("-DDROIDTAIL_ZSH_COMPLETION_DIR=") + DROIDTAIL_ZSH_COMPLETION_DIR});
    const RunResult configure = testing::run_droidtail(options, "", {}, DROIDTAIL_CMAKE);
    EXPECT_EQ(configure.status, 0) << configure.out << configure.err;
    fs::copy_file(DROIDTAIL_BINARY, build + "/droidtail");
    fs::copy_file(std::string(DROIDTAIL_BUILD_DIR) + "/project.toml", build + "/project.toml");
    return build;
}

// ./scripts/run-sample.sh builds the binary alone: no completions, and here a man page older
// than the binary. Installing writes both afresh from the binary, the same bytes the full
// build writes, and leaves the build tree as it was (an install as root must leave no file
// there of root's).
TEST(Install, AfterABuildOfTheBinaryAloneWritesTheManPageAndCompletionsOutsideTheBuildTree) {
    const std::string root = fs::canonical(testing::make_temp_dir()).string();
    const std::string build = binary_alone_build(root + "/build");
    const std::string stale_page = build + "/packaging/droidtail.1";
    std::ofstream(stale_page) << ".TH STALE 1\n";
    fs::last_write_time(stale_page, fs::last_write_time(build + "/droidtail") - std::chrono::hours(1));

    const std::string prefix = root + "/usr";
    const RunResult install = testing::run_droidtail({"--install", build, "--prefix", prefix}, "", {}, DROIDTAIL_CMAKE);
    ASSERT_EQ(install.status, 0) << install.out << install.err;

    EXPECT_EQ(testing::read_file(prefix + "/share/man/man1/droidtail.1"), testing::read_file(DROIDTAIL_MAN_PAGE));
    const std::string built = DROIDTAIL_COMPLETION_DIR;
    EXPECT_EQ(testing::read_file(prefix + "/share/bash-completion/completions/droidtail"),
              testing::read_file(built + "/droidtail.bash"));
    EXPECT_EQ(testing::read_file(prefix + "/" + DROIDTAIL_ZSH_COMPLETION_DIR + "/_droidtail"),
              testing::read_file(built + "/_droidtail"));
    EXPECT_EQ(testing::read_file(prefix + "/share/fish/vendor_completions.d/droidtail.fish"),
              testing::read_file(built + "/droidtail.fish"));
    EXPECT_EQ(testing::read_file(stale_page), ".TH STALE 1\n");
    EXPECT_FALSE(fs::exists(build + "/packaging/completions"));
    // The manifest (what an uninstall removes) names the written files too.
    EXPECT_THAT(testing::read_file(build + "/install_manifest.txt"),
                HasSubstr(prefix + "/share/fish/vendor_completions.d/droidtail.fish"));
}

// A Debian package of a tree configured for /usr/local would put its files where the local
// administrator's go: cpack refuses it, says how to configure, and stages nothing.
TEST(Install, TheDebianPackageOfAnotherPrefixThanUsrIsRefused) {
    const std::string root = fs::canonical(testing::make_temp_dir()).string();
    const std::string build = binary_alone_build(root + "/build", {"-DCMAKE_INSTALL_PREFIX=/usr/local"});
    const std::string cpack = (fs::path(DROIDTAIL_CMAKE).parent_path() / "cpack").string();
    const RunResult package = testing::run_droidtail(
        {"-G", "DEB", "--config", build + "/CPackConfig.cmake", "-B", root + "/out"}, "", {}, cpack);
    EXPECT_NE(package.status, 0);
    // cmake wraps the message: its pieces, each within one line.
    EXPECT_THAT(package.err, AllOf(HasSubstr("the Debian package installs under /usr, but this build is configured"),
                                   HasSubstr("/usr/local: configure with -DCMAKE_INSTALL_PREFIX=/usr")));
    EXPECT_FALSE(fs::exists(root + "/out"));
}

}  // namespace
}  // namespace droidtail
