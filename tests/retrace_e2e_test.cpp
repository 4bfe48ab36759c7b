// --mapping through the built binary: the fixture program's crash (made by
// tests/data/retrace/make-fixtures.sh) retraced as ProGuard's ReTrace does it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/run_droidtail.h"

namespace droidtail {
namespace {

using testing::run_droidtail;
using Words = std::vector<std::string>;

// The trailing slash lets file names be appended as they stand.
const std::string FIXTURES = std::string(DROIDTAIL_TEST_DATA) + "/retrace/";
const std::string MAPPING = FIXTURES + "mapping.txt";

// Reads in binary so that line ends and tabs compare byte for byte; a path that cannot be opened
// gives an empty string.
std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The frames and exception names equal ReTrace's, line for line; "message" stays as logged.
TEST(RetraceE2e, JsonEqualsProguardRetrace) {
    const auto run = run_droidtail({"--json", "--mapping", MAPPING}, read_file(FIXTURES + "crash.brief.log"));
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> shown;
    std::vector<std::string> logged;
    // Becomes true at the "Process: " record, which is itself left out of both lists. Comparison
    // thus starts at the exception's own line, the first line that retrace.txt is held against.
    bool in_trace = false;
    for (const std::string& line : testing::output_lines(run.out)) {
        const auto object = nlohmann::json::parse(line);
        // The presence check has to come first: the object is const, and reading a missing key
        // from a const JSON object is undefined.
        if (!object.contains("tag") || object["tag"] != "AndroidRuntime") continue;
        const std::string message = object["message"];
        if (!in_trace) {
            in_trace = message.starts_with("Process: ");
            continue;
        }
        logged.push_back(message);
        // A record without "retraced" counts with its logged message. Splitting matters for an
        // inline group, where one record's "retraced" text holds several lines and adds that many
        // entries to `shown`, but one to `logged`.
        for (const std::string& part : testing::output_lines(object.value("retraced", message))) shown.push_back(part);
        // The field is there only when retracing changed something, so an unchanged message must
        // not be repeated in it.
        if (object.contains("retraced")) {
            EXPECT_NE(object["retraced"], message);
        }
    }
    EXPECT_EQ(shown, testing::output_lines(read_file(FIXTURES + "retrace.txt")));
    EXPECT_EQ(logged.front(), "com.example.crashy.a: cannot open note broken");
}

// The columns show the retraced lines, an inline group as lines of one record; -o gets them too.
TEST(RetraceE2e, ColumnsAndOutputFile) {
    // A writable array, because mkdtemp replaces the X's in place.
    char folder[] = "/tmp/droidtail-retrace-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string copy = std::string(folder) + "/copy.txt";
    const auto run = run_droidtail({"-N", "--mapping", MAPPING, "-o", copy}, read_file(FIXTURES + "crash.brief.log"),
                                   {{"COLUMNS", "120"}});
    ASSERT_EQ(run.status, 0) << run.err;
    // The tag fills twenty columns and is printed when it changes, so the lines after the first
    // carry blanks up to the level letter. This is the text of the copy, where a frame keeps its
    // tab.
    const std::string expected =
        "AndroidRuntime        E  FATAL EXCEPTION: main\n"
        "                      E  Process: com.example.crashy, PID: 4242\n"
        "                      E  com.example.crashy.NoteException: cannot open note broken\n"
        "                      E  \tat com.example.crashy.NoteRepository.open(NoteRepository.java:11)\n"
        "                      E  \tat com.example.crashy.Main.main(Main.java:9)\n"
        "                      E  Caused by: com.example.crashy.NoteFormatException: empty title in 'title:'\n"
        "                      E  \tat com.example.crashy.NoteParser$Header.title(NoteParser.java:20)\n"
        "                      E  \tat com.example.crashy.NoteParser.parse(NoteParser.java:7)\n"
        "                      E  \tat com.example.crashy.NoteRepository.open(NoteRepository.java:9)\n"
        "                      E  \t... 1 more\n"
        "Process               I  Sending signal. PID: 4242 SIG: 9\n";
    const std::string file = read_file(copy);
    EXPECT_NE(file.find(expected), std::string::npos) << file;
    std::string console = expected;
    // The console shows a tab as four spaces, whatever column it stands in, so its expected text
    // is derived from the copy's. The search can resume at the same position, since the spaces put
    // there hold no tab.
    for (std::size_t tab = console.find('\t'); tab != std::string::npos; tab = console.find('\t', tab)) {
        console.replace(tab, 1, "    ");
    }
    EXPECT_NE(run.out.find(console), std::string::npos) << run.out;
    // The copy goes first, as rmdir removes only an empty folder.
    std::remove(copy.c_str());
    ::rmdir(folder);
}

// A mapping that cannot be read ends the run with status 1, while one that is readable but names
// no class costs a message on standard error and leaves status 0.
TEST(RetraceE2e, MappingFilesThatDoNotServe) {
    const auto missing = run_droidtail({"--mapping", "/nonexistent/mapping.txt"}, "I/Tag( 1): x\n");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("cannot read the mapping file '/nonexistent/mapping.txt': No such file or directory"),
              std::string::npos)
        << missing.err;
    // The failure comes before any output of the log: the record's text never reaches standard
    // output.
    EXPECT_EQ(missing.out.find("x\n"), std::string::npos);

    // A file of another kind: said once, and the log is shown as logged.
    const std::string log = FIXTURES + "crash.brief.log";
    // The crash log doubles as the mapping file: it is readable, but has no class lines.
    const auto other = run_droidtail({"-N", "--mapping", log}, read_file(log));
    EXPECT_EQ(other.status, 0);
    EXPECT_NE(other.err.find("--mapping: '" + log + "' holds no class mapping"), std::string::npos) << other.err;
    EXPECT_NE(other.out.find("at com.example.crashy.e.a(SourceFile:11)"), std::string::npos);
}

}  // namespace
}  // namespace droidtail
