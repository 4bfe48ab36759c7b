/*
 * Runs the include checker script over the real source tree, which must pass, and over small
 * made-up trees, which must pass until one offending file is added and then fail with a message
 * naming that file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/run_droidtail.h"

namespace droidtail {
namespace {

const std::string CHECKER = std::string(DROIDTAIL_SOURCE_DIR) + "/scripts/check-includes.py";

// The last argument replaces the program to run, so the helper starts Python here, with the script
// and the tree as its arguments.
testing::RunResult check(const std::string& tree) {
    return testing::run_droidtail({CHECKER, tree}, "", {}, "/usr/bin/python3");
}

void write(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

TEST(Layers, TheTreePasses) {
    const auto result = check(std::string(DROIDTAIL_SOURCE_DIR) + "/src");
    EXPECT_EQ(result.status, 0) << result.err;
}

// Only the command line and the driver read the options record: a stage below
// takes its own settings, and a declaration must not slip past the include lines.
TEST(Layers, AViewOrTheSessionThatReadsTheOptionsRecordFails) {
    struct Case {
        std::string file;
        std::string text;
        std::string problem;
    };
    const std::vector<Case> cases = {
        {"view/columns_view.h", "#include \"model/cli_args.h\"\n",
         "view/columns_view.h includes model/cli_args.h, the options record"},
        {"follow/session.h", "#include \"model/cli_args.h\"\n",
         "follow/session.h includes model/cli_args.h, the options record"},
        {"view/banners.h", "struct CliArgs;\n", "view/banners.h names CliArgs, the options record"},
    };
    // A fresh tree for each case keeps one offending file from failing the next case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::filesystem::path tree = testing::make_temp_dir();
        write(tree / "model/cli_args.h", "struct CliArgs {};\n");
        write(tree / "driver.cpp", "#include \"model/cli_args.h\"\n");
        write(tree / "cli/command_line.h", "#include \"model/cli_args.h\"\n");
        // The permitted readers must pass first, or the failure below could come from them.
        EXPECT_EQ(check(tree).status, 0) << check(tree).err;
        write(tree / c.file, c.text);
        const auto result = check(tree);
        EXPECT_EQ(result.status, 1);
        // Python also exits with 1 on an uncaught exception, so the message is what ties the
        // failure to this rule.
        EXPECT_NE(result.err.find(c.problem), std::string::npos) << result.err;
    }
}

}  // namespace
}  // namespace droidtail
