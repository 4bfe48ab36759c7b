// --source-root through the built binary: the app's frames of a retraced crash
// linked on a colour terminal, exactly; nothing linked in -o, a pipe or -N; the
// frames' source in --json.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/pty_run.h"
#include "support/run_droidtail.h"

namespace droidtail {
namespace {

namespace fs = std::filesystem;
using testing::run_droidtail;
using testing::run_in_pty;

const std::string DATA = DROIDTAIL_TEST_DATA;
// Made absolute and free of dot segments because the tests compare it byte for byte with the paths
// in links and in JSON. DATA must stand above it, as constants of one file are initialised from
// top to bottom.
const std::string TREE = fs::absolute(DATA + "/links/tree").lexically_normal().string();
const std::string CRASH = DATA + "/links/crash.brief.log";
const std::string MAPPING = DATA + "/retrace/mapping.txt";

// Three columns of badge and a blank after the reset, so four in all. With the 21 of INDENT, a
// message starts after 25 columns.
const std::string BADGE = "\x1b[30;48;2;250;65;25m E \x1b[0m ";
// As wide as BADGE, so the pieces of a wrapped message start in the same column.
const std::string MARK = "\x1b[30;48;2;250;65;25m \xE2\x95\x9A\xE2\x95\x90\x1b[0m ";  // ╚═
const std::string INDENT(21, ' ');
// An OSC 8 sequence with an empty target ends the link that is open.
const std::string CLOSE = "\x1b]8;;\x1b\\";

std::string open_link(const std::string& url) { return "\x1b]8;;" + url + "\x1b\\"; }

/// `text` without its OSC 8 sequences.
std::string without_links(std::string text) {
    // Takes out opening and closing sequences alike but keeps the text between them. The + 2
    // covers the two bytes of the terminator, ESC and backslash, which each sequence is expected
    // to have. The search goes on from the same index, since the erase has moved the next byte
    // there; two sequences in a row are both found.
    for (std::size_t at = text.find("\x1b]8;"); at != std::string::npos; at = text.find("\x1b]8;", at)) {
        text.erase(at, text.find("\x1b\\", at) + 2 - at);
    }
    return text;
}

// Puts `more` before the package name, which stays the last argument, so that an option and its
// value can be added without splitting them.
std::vector<std::string> crash_args(std::vector<std::string> more = {}) {
    std::vector<std::string> args{"--mapping", MAPPING, "-f", CRASH};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back("com.example.crashy");
    return args;
}

TEST(LinksE2e, AppFramesLinkedOnAColourTerminal) {
    const std::string dir = testing::make_temp_dir();
    // The width is fixed because the expected text depends on where a frame wraps. The same run
    // writes the -o copy that is checked further down.
    const auto linked =
        run_in_pty(crash_args({"--source-root", TREE, "--link-format", "x://{path}:{line}", "-o", dir + "/copy.txt"}),
                   {}, {.separate_stderr = true, .columns = 80});
    ASSERT_EQ(linked.status, 0) << linked.err;
    // A wrapped frame links each piece, its indentation, "at " and wrap mark outside; one that fits links once.
    const std::string repository =
        open_link("x://" + TREE + "/app/src/main/java/com/example/crashy/NoteRepository.java:11");
    const std::string main = open_link("x://" + TREE + "/app/src/main/java/com/example/crashy/Main.java:9");
    // 80 columns less the 25 before the message leave 55. The tab of the frame is shown as four
    // blanks, so "at " ends after 7 and 48 columns of the frame fit, up to "(NoteRepos"; the rest
    // goes behind MARK with the link opened again. The frame of Main takes 7 + 41 = 48 columns and
    // stays whole.
    EXPECT_NE(
        linked.out.find(INDENT + BADGE + "\x1b[1m    at " + repository +
                        "com.example.crashy.NoteRepository.open(NoteRepos" + CLOSE + "\x1b[0m\n" + INDENT + MARK +
                        "\x1b[1m" + repository + "itory.java:11)" + CLOSE + "\x1b[0m\n" + INDENT + BADGE +
                        "\x1b[1m    at " + main + "com.example.crashy.Main.main(Main.java:9)" + CLOSE + "\x1b[0m\n"),
        std::string::npos)
        << linked.out;
    // Found by its package line, and a Kotlin frame as logged: each linked; the platform's frame is not.
    EXPECT_NE(linked.out.find(open_link("x://" + TREE + "/app/src/legacy/NoteParser.java:20") +
                              "com.example.crashy.NoteParser$Header.title(NoteP" + CLOSE),
              std::string::npos);
    EXPECT_NE(linked.out.find(open_link("x://" + TREE + "/app/src/main/kotlin/com/example/crashy/NoteFormat.kt:4")),
              std::string::npos);
    // The first Handler.java after the last closing sequence must also be the last one in the
    // output. Were that frame linked, a closing sequence would follow it and the two positions
    // would differ.
    EXPECT_EQ(linked.out.find("Handler.java", linked.out.rfind(CLOSE)), linked.out.rfind("Handler.java"));

    // Every other byte is the one the run without links writes.
    const auto plain = run_in_pty(crash_args(), {}, {.separate_stderr = true, .columns = 80});
    // Both runs use 80 columns, so this also shows that the bytes of a link count for nothing when
    // a frame is wrapped.
    EXPECT_EQ(without_links(linked.out), plain.out);

    // Never in the -o file, a pipe, with -N or with --json.
    std::ifstream copy(dir + "/copy.txt");
    const std::string copied((std::istreambuf_iterator<char>(copy)), std::istreambuf_iterator<char>());
    // Makes sure the frame was written at all; an empty copy would pass the next check too.
    EXPECT_NE(copied.find("NoteRepository.open"), std::string::npos);
    EXPECT_EQ(copied.find("\x1b]8"), std::string::npos);
    // A pipe has no width of its own, so COLUMNS gives one. The bold sequence expected next shows
    // that colours do reach the pipe: it is the links alone that are left out.
    const auto piped = run_droidtail(crash_args({"--source-root", TREE}), "", {{"COLUMNS", "80"}});
    EXPECT_NE(piped.out.find("\x1b[1m    at com.example.crashy.Main.main(Main.java:9)"), std::string::npos);
    EXPECT_EQ(piped.out.find("\x1b]8"), std::string::npos);
    for (const char* option : {"-N", "--json"}) {
        const auto run = run_in_pty(crash_args({"--source-root", TREE, option}), {}, {.separate_stderr = true});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("Main.main"), std::string::npos) << option;
        EXPECT_EQ(run.out.find("\x1b]8"), std::string::npos) << option;
    }
    fs::remove_all(dir);
}

// The default target, file://HOST/PATH, and a path with blanks and non-ASCII percent-encoded.
TEST(LinksE2e, TargetsPercentEncoded) {
    const std::string dir = testing::make_temp_dir();
    // The literal is split after \x9C because a hex escape takes in every hex digit that follows,
    // and the b and e of "ber" are hex digits.
    const std::string root = dir +
                             "/My Apps/\xC3\x9C"
                             "ber";
    // The directories follow the package name, which is how the frame's class leads to the file
    // under this root.
    fs::create_directories(root + "/com/example/crashy");
    std::ofstream(root + "/com/example/crashy/Main.java") << "package com.example.crashy;\n";
    const std::string encoded = "/My%20Apps/%C3%9Cber/com/example/crashy/Main.java";
    // Zeroed and filled to one byte less than its size, so the name is terminated even if
    // gethostname cuts it.
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    const auto by_default = run_in_pty(crash_args({"--source-root", root}), {}, {.separate_stderr = true});
    // The default target ends with the path and has no line number. `dir` is compared unencoded,
    // so the temporary directory's name must hold only characters that need no encoding.
    EXPECT_NE(by_default.out.find(open_link("file://" + std::string(host) + dir + encoded) +
                                  "com.example.crashy.Main.main(Main.java:9)" + CLOSE),
              std::string::npos)
        << by_default.out;
    const auto vscode = run_in_pty(crash_args({"--source-root", root, "--link-format", "vscode://file/{path}:{line}"}),
                                   {}, {.separate_stderr = true});
    EXPECT_NE(vscode.out.find(open_link("vscode://file/" + dir + encoded + ":9")), std::string::npos) << vscode.out;
    fs::remove_all(dir);
}

TEST(LinksE2e, JsonGivesEachFramesSource) {
    const auto run = run_droidtail(crash_args({"--json", "--source-root", TREE}));
    ASSERT_EQ(run.status, 0) << run.err;
    std::map<std::string, nlohmann::json> sources;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        const auto object = nlohmann::json::parse(line);
        // Objects without a source are passed over, so the comparison of the whole map below also
        // fails if a further message has one.
        if (object.contains("source")) sources[object["message"]] = object["source"];
    }
    EXPECT_EQ(sources,
              (std::map<std::string, nlohmann::json>{
                  {"\tat com.example.crashy.e.a(SourceFile:11)",
                   {{"path", TREE + "/app/src/main/java/com/example/crashy/NoteRepository.java"}, {"line", 11}}},
                  {"\tat com.example.crashy.Main.main(SourceFile:9)",
                   {{"path", TREE + "/app/src/main/java/com/example/crashy/Main.java"}, {"line", 9}}},
                  {"\tat com.example.crashy.NoteFormatKt.checkTitle(NoteFormat.kt:4)",
                   {{"path", TREE + "/app/src/main/kotlin/com/example/crashy/NoteFormat.kt"}, {"line", 4}}},
                  // Inlined: the innermost frame's file.
                  {"\tat com.example.crashy.e.a(SourceFile:2020)",
                   {{"path", TREE + "/app/src/legacy/NoteParser.java"}, {"line", 20}}},
              }));
}

// A root that cannot be read is said, and the run goes on without it.
TEST(LinksE2e, ARootThatCannotBeReadIsSaid) {
    // The unreadable root comes first, so the run has to get past it to reach the good one.
    const auto run = run_droidtail(crash_args({"-N", "--source-root", "/nonexistent/src", "--source-root", TREE}));
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.err.find("--source-root: '/nonexistent/src' is not a directory that can be read"), std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("Main.main(Main.java:9)"), std::string::npos);
}

// An OSC sequence in a frame as logged is made visible, linked or not.
TEST(LinksE2e, AnOscSequenceInAMessageIsNeverPassedThrough) {
    const std::string log =
        "E/AndroidRuntime( 4242): \tat com.example.crashy.Main.main(Main.java:9)\x1b]8;;http://x\x1b\\\n";
    const std::string dir = testing::make_temp_dir();
    std::ofstream(dir + "/log.txt") << log;
    // 200 columns keep the frame and the sequence after it on one line; a wrap could split the
    // text searched for below.
    const auto shown = run_in_pty({"-a", "--source-root", TREE, "-f", dir + "/log.txt"}, {},
                                  {.separate_stderr = true, .columns = 200});
    EXPECT_EQ(shown.out.find("\x1b]8;;http"), std::string::npos) << shown.out;
    // The three bytes are U+241B, the visible symbol for ESC; what follows it stays as plain text.
    EXPECT_NE(shown.out.find("\xE2\x90\x9B]8;;http://x"), std::string::npos) << shown.out;
    fs::remove_all(dir);
}

}  // namespace
}  // namespace droidtail
