#include "view/source_links.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/run_droidtail.h"
#include "view/line_links.h"

namespace droidtail {
namespace {

namespace fs = std::filesystem;

const std::string TREE = fs::absolute(std::string(DROIDTAIL_TEST_DATA) + "/links/tree").lexically_normal().string();

// The three ways to a Java file, in order; build/ and hidden folders never count.
TEST(SourceIndex, FindsAJavaFrameFile) {
    const SourceIndex index({TREE});
    EXPECT_EQ(index.size(), 6u);  // the build/ and .idea/ copies left out
    struct Case {
        const char* class_name;
        const char* file;
        const char* found;  ///< under the tree; nullptr: none
    };
    for (const Case& c : std::vector<Case>{
             // By the path its package gives: one of two Main.java, and never the hidden or built copies.
             {"com.example.crashy.Main", "Main.java", "/app/src/main/java/com/example/crashy/Main.java"},
             {"com.example.tools.Main$Inner", "Main.java", "/tools/src/com/example/tools/Main.java"},
             {"com.example.crashy.NoteRepository", "NoteRepository.java",
              "/app/src/main/java/com/example/crashy/NoteRepository.java"},
             // By the only file of its name, wherever its package points.
             {"com.example.crashy.NoteFormatKt", "NoteFormat.kt",
              "/app/src/main/kotlin/com/example/crashy/NoteFormat.kt"},
             {"org.elsewhere.NoteFormatKt", "NoteFormat.kt", "/app/src/main/kotlin/com/example/crashy/NoteFormat.kt"},
             // Two files of the name, neither at the package's path: the one whose package line names it.
             {"com.example.crashy.NoteParser$Header", "NoteParser.java", "/app/src/legacy/NoteParser.java"},
             {"com.example.other.NoteParser", "NoteParser.java", "/other/notes/NoteParser.java"},
             {"com.example.third.NoteParser", "NoteParser.java", nullptr},
             {"com.example.crashy.Main", "SourceFile", nullptr},
             {"com.example.crashy.Main", "Unknown Source", nullptr},
         }) {
        const std::string* found = index.find_java(c.class_name, c.file);
        ASSERT_EQ(found != nullptr, c.found != nullptr) << c.class_name;
        if (found) {
            EXPECT_EQ(*found, TREE + c.found) << c.class_name;
        }
    }
}

// A native frame's path from the symbols: the longest suffix under a root, never one that climbs out.
TEST(SourceIndex, FindsANativeFileByItsLongestSuffix) {
    const std::string dir = testing::make_temp_dir();
    fs::create_directories(dir + "/jni/render");
    fs::create_directories(dir + "/other/render");
    std::ofstream(dir + "/jni/render/render.c") << "int x;\n";
    std::ofstream(dir + "/other/render/render.c") << "int y;\n";
    std::ofstream(dir + "/render.c") << "int z;\n";
    const SourceIndex index({dir});
    EXPECT_EQ(index.find_native("/home/ci/build/app/jni/render/render.c"), dir + "/jni/render/render.c");
    EXPECT_EQ(index.find_native("/home/ci/other/render/render.c"), dir + "/other/render/render.c");
    EXPECT_EQ(index.find_native("/somewhere/render.c"), dir + "/render.c");
    EXPECT_EQ(index.find_native("/somewhere/missing.c"), std::nullopt);
    EXPECT_EQ(index.find_native("/x/../../etc/passwd"), std::nullopt);
    fs::remove_all(dir);
}

TEST(SourceLinks, TargetsOfEachFormatArePercentEncoded) {
    const std::string path =
        "/home/dev/My Apps/\xC3\x9C"
        "ber&co/app/Main.kt";
    const std::string encoded = "/home/dev/My%20Apps/%C3%9Cber%26co/app/Main.kt";
    struct Case {
        const char* format;
        std::string url;
    };
    for (const Case& c : std::vector<Case>{
             {"", "file://dev%20box" + encoded},
             {"vscode://file/{path}:{line}", "vscode://file/" + encoded + ":42"},
             {"idea://open?file={path}&line={line}", "idea://open?file=" + encoded + "&line=42"},
             {"subl://open?url=file://{path}&line={line}", "subl://open?url=file://" + encoded + "&line=42"},
             {"x://{path}:{line}:{column}", "x://" + encoded + ":42:1"},
         }) {
        const SourceLinks links(SourceIndex({}), c.format, "dev box");
        EXPECT_EQ(links.url(path, 42, 0), c.url) << c.format;
    }
    EXPECT_EQ(percent_encoded("a\x1b]8;;b\\"), "a%1B%5D8%3B%3Bb%5C");
}

TEST(SourceLinks, LinkFormatsThatCannotBeUsed) {
    EXPECT_EQ(link_format_error("vscode://file/{path}:{line}:{column}"), std::nullopt);
    EXPECT_EQ(link_format_error("idea://open?line={line}"), "it holds no {path}");
    EXPECT_EQ(link_format_error("x://{path}{file}"), "unknown placeholder {file} (use {path}, {line} and {column})");
    EXPECT_EQ(link_format_error("x://{path"), "unknown placeholder {path (use {path}, {line} and {column})");
    EXPECT_EQ(link_format_error("x://{path} y"), "only printable ASCII without blanks can be a link");
    EXPECT_EQ(link_format_error("x://{path}\x07"), "only printable ASCII without blanks can be a link");
}

// What a link covers: the frame from its class to its ')', or a symbolized frame from its function on.
TEST(SourceLinks, LinkCoversTheFrameAlone) {
    const SourceLinks links(SourceIndex({TREE}), "x://{path}:{line}", "host");
    const std::string frame = "\tat com.example.crashy.Main.main(Main.java:9)";
    const auto link = links.link(frame);
    ASSERT_TRUE(link);
    EXPECT_EQ(frame.substr(link->begin, link->size), "com.example.crashy.Main.main(Main.java:9)");
    EXPECT_EQ(link->path, TREE + "/app/src/main/java/com/example/crashy/Main.java");
    EXPECT_EQ(link->line, 9);
    EXPECT_EQ(link->url, "x://" + link->path + ":9");
    // The platform's frames, frames of no file found, and what is no frame link nowhere.
    EXPECT_FALSE(links.link("\tat android.os.Handler.dispatchMessage(Handler.java:106)"));
    EXPECT_FALSE(links.link("\tat com.example.crashy.e.a(SourceFile:11)"));
    EXPECT_FALSE(links.link("Caused by: com.example.crashy.NoteFormatException"));
}

// A wrapped frame: each piece linked on its own, the cut's prefix outside the link.
TEST(LineLinks, EveryPieceLinkedAlone) {
    const std::string shown = "  at a.B(C.kt:1)";
    FrameLink link;
    link.begin = 5;
    link.size = 11;
    link.url = "x://C.kt";
    link.opener = hyperlink_opener(link.url);
    const ContinuationPrefixes prefixes{"\x1b[0m\n  >> ", "\x1b[0m\n  >> ", true};
    std::string line = "COLS \x1b[1m  at a.B\x1b[0m\n  >> \x1b[1m(C.kt:1)\x1b[0m\n";
    add_hyperlink(line, 5, shown, link, prefixes);
    const std::string open = "\x1b]8;;x://C.kt\x1b\\", close = "\x1b]8;;\x1b\\";
    EXPECT_EQ(line, "COLS \x1b[1m  at " + open + "a.B" + close + "\x1b[0m\n  >> \x1b[1m" + open + "(C.kt:1)" + close +
                        "\x1b[0m\n");
    // Drawn bytes that do not follow the text are left as they are.
    std::string other = "COLS \x1b[1m  at a.X(C.kt:1)\x1b[0m\n";
    const std::string before = other;
    add_hyperlink(other, 5, shown, link, prefixes);
    EXPECT_EQ(other, before);
}

}  // namespace
}  // namespace droidtail
