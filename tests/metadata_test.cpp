/*
 * Checks what read_metadata takes from a project file, how its errors begin, and in which order
 * the places for that file are tried. The first two tests write small files to a temporary
 * directory and call the reader directly. The last one looks at the candidate list and then runs a
 * copy of the built binary in a tree of its own, where the version printed by -v tells which file
 * was read.
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "support/run_droidtail.h"
#include "utils/metadata.h"

namespace droidtail {
namespace {

// The stream is a temporary that truncates the file and closes it at the end of the statement, so
// the text is in place before the next read.
void write_file(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(Metadata, ReadsNameAndVersionAnewOnEveryCall) {
    const std::string path = testing::make_temp_dir() + "/project.toml";
    write_file(path, "[project]\nname = \"droidtail\"\nversion = \"0.1.0\"\n");
    Metadata metadata = read_metadata(path);
    EXPECT_EQ(metadata.name, "droidtail");
    EXPECT_EQ(metadata.version, "0.1.0");

    // The same path now has a name in another table first and no version, so neither the first
    // name in the file nor a value kept from the earlier read can pass.
    write_file(path, "[tool.x]\nname = \"no\"\n[project]\nname = \"renamed\"\n");
    metadata = read_metadata(path);
    EXPECT_EQ(metadata.name, "renamed");
    EXPECT_EQ(metadata.version, std::nullopt);  // the caller decides what a missing version means
}

TEST(Metadata, EachProblemIsNamed) {
    const std::string path = testing::make_temp_dir() + "/project.toml";
    // Stands for a case whose path is a directory; the loop compares against it and does not write
    // it as content.
    const std::string directory = "<directory>";
    const struct {
        std::optional<std::string> content;  ///< nullopt: no file at all
        std::string message_start;
    } cases[] = {
        {std::nullopt, "cannot read project metadata file " + path + ": No such file or directory"},
        {directory, "cannot read project metadata file " + path + ": Is a directory"},
        {"[project\nname = 1", "invalid project metadata file " + path + " (line 1): "},
        {"name = \"top level\"\n", "[project] table not defined in " + path},
        {"project = \"text\"\n", "[project] table not defined in " + path},
        {"[project]\nversion = \"1\"\n", "name not defined in " + path},
        {"[project]\nname = 7\nversion = \"1\"\n", "name in " + path + " is not a string"},
    };
    for (const auto& item : cases) {
        // Clears the file or directory the previous case left; a path that does not exist is no
        // error here.
        std::filesystem::remove_all(path);
        // An empty optional equals no string, so the case without a file skips both branches and
        // leaves the path absent.
        if (item.content == directory) {
            std::filesystem::create_directory(path);
        } else if (item.content) {
            write_file(path, *item.content);
        }
        try {
            read_metadata(path);
            // Reached when nothing was thrown; the failure is recorded and the remaining cases
            // still run.
            ADD_FAILURE() << "no error for " << item.content.value_or("(no file)");
        } catch (const MetadataError& error) {
            EXPECT_EQ(std::string(error.what()).substr(0, item.message_start.size()), item.message_start);
        }
    }
}

TEST(ProjectFile, BesideTheBinaryThenInShareThenInTheInstalledDataDirectory) {
    const auto candidates = project_file_candidates("/opt/tools/bin");
    ASSERT_EQ(candidates.size(), 3u);
    EXPECT_EQ(candidates[0], "/opt/tools/bin/project.toml");
    EXPECT_EQ(candidates[1], "/opt/tools/share/droidtail/project.toml");
    // The third place depends on how the build was configured, so its form is checked and not its
    // full path.
    EXPECT_EQ(candidates[2].front(), '/');
    EXPECT_TRUE(candidates[2].ends_with("/share/droidtail/project.toml")) << candidates[2];

    // A binary in bin/ of a tree of its own reads the share/ copy until one stands beside it.
    const std::string root = testing::make_temp_dir();
    std::filesystem::create_directories(root + "/bin");
    std::filesystem::create_directories(root + "/share/droidtail");
    const std::string binary = root + "/bin/droidtail";
    // The binary is run from this tree, so "beside the binary" means root/bin and the share/ copy
    // is found next to it.
    std::filesystem::copy_file(DROIDTAIL_BINARY, binary);
    write_file(root + "/share/droidtail/project.toml", "[project]\nname = \"droidtail\"\nversion = \"7.0.0\"\n");
    EXPECT_EQ(testing::run_droidtail({"-v"}, "", {}, binary).out, "7.0.0\n");
    write_file(root + "/bin/project.toml", "[project]\nname = \"droidtail\"\nversion = \"8.0.0\"\n");
    // The share/ file with 7.0.0 is still there; 8.0.0 shows that the file beside the binary comes
    // first.
    EXPECT_EQ(testing::run_droidtail({"-v"}, "", {}, binary).out, "8.0.0\n");
}

}  // namespace
}  // namespace droidtail
