// The table of capture formats: which row reads each kind of capture, and for
// the rows a first pass reads, that its line numbers name the very lines the
// session is fed.
#include "input/capture_formats.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "input/marked_lines.h"
#include "support/run_droidtail.h"
#include "support/zip_files.h"

namespace droidtail {
namespace {

constexpr std::string_view MARK = "MARK";

std::vector<std::string> fed_lines(LogSource& source) {
    std::vector<std::string> lines;
    std::string_view line;
    while (source.read_line(line)) lines.emplace_back(line);
    return lines;
}

struct FormatCase {
    const char* name;
    std::string_view format;  ///< the row's name
    std::string text;
};

class CaptureFormats : public ::testing::TestWithParam<FormatCase> {
protected:
    ~CaptureFormats() override { std::filesystem::remove_all(dir_); }
    std::string dir_ = testing::make_temp_dir();
};

// The lines a first pass finds by a marker are, by their numbers, lines the
// session is fed holding that marker; and the session is fed no other such line.
TEST_P(CaptureFormats, FirstPassLineNumbersNameTheLinesTheSessionIsFed) {
    const FormatCase& c = GetParam();
    const std::string path = dir_ + "/capture";
    testing::write_bytes(path, c.text);
    Capture capture = open_capture(path);
    ASSERT_NE(capture.format, nullptr);
    EXPECT_EQ(capture.format->name, c.format);
    ASSERT_TRUE(capture.format->first_pass_reads);
    ASSERT_TRUE(capture.rereadable);

    std::vector<std::size_t> marked;
    const std::string_view markers[] = {MARK};
    for_each_marked_line(*capture.rereadable->stream(), markers, [&](std::size_t index, std::string_view) {
        marked.push_back(index);
        return true;
    });
    const std::vector<std::string> fed = fed_lines(*capture.lines);
    std::vector<std::size_t> fed_marked;
    for (std::size_t i = 0; i < fed.size(); ++i) {
        if (fed[i].find(MARK) != std::string::npos) fed_marked.push_back(i);
    }
    EXPECT_EQ(marked, fed_marked);
    EXPECT_GE(marked.size(), 4u) << "the fixture marks lines after each kind of line end";
}

// Every line end a capture may hold (LF, CR LF, a lone CR), blank lines, bytes
// that are no UTF-8, a tab, and a message's later lines as each format writes them.
const std::string LOGCAT_TEXT =
    "--------- beginning of main\r\n"
    "I/Tag(  100): MARK after nothing\r\n"
    "\r\n"
    "D/Tag(  100): a lone CR follows\rI/Tag(  100): MARK after a lone CR\n"
    "\xff\xfe not UTF-8\n"
    "\tE/Tag(  100): MARK after a byte that is no UTF-8\n"
    "12-09 06:01:35.550   202   202 I auditd  : MARK threadtime\n"
    "    at com.example.Main.run(Main.java:10) MARK a line that is no record\n";

const std::string STUDIO_TEXT =
    "2025-12-16 16:11:30.133 26711-26711 AndroidRuntime          com.aks_labs.pixelflow               E  "
    "FATAL EXCEPTION: main MARK\r\n"
    "                                                                                                    "
    "Process: com.aks_labs.pixelflow, PID: 26711 MARK\r\n"
    "\r\n"
    "---------------------------- PROCESS ENDED (26711) for package com.aks_labs.pixelflow MARK\r"
    "at com.aks_labs.pixelflow.Main.run(Main.java:10) MARK unindented\n"
    "\xff not UTF-8 MARK\n";

INSTANTIATE_TEST_SUITE_P(Rows, CaptureFormats,
                         ::testing::Values(FormatCase{"LogcatText", "logcat text", LOGCAT_TEXT},
                                           FormatCase{"StudioCopy", "Android Studio Logcat copy", STUDIO_TEXT}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CaptureFormatTable, EachKindOfCaptureHasItsRowAndOnlyRowsThatKeepTheLinesGetAFirstPass) {
    const std::string dir = testing::make_temp_dir();
    const std::string report =
        "== dumpstate: 2025-12-09 17:04:14\n------ SYSTEM LOG (logcat -d) ------\nI/Tag( 1): x\n";
    const std::string export_json = R"({"metadata": {}, "logcatMessages": []})";
    const std::pair<std::string, std::string_view> cases[] = {
        {report, "bug report"},
        {export_json, "Android Studio .logcat export"},
    };
    for (const auto& [text, name] : cases) {
        SCOPED_TRACE(std::string(name));
        testing::write_bytes(dir + "/capture", text);
        Capture capture = open_capture(dir + "/capture");
        ASSERT_NE(capture.format, nullptr);
        EXPECT_EQ(capture.format->name, name);
        EXPECT_FALSE(capture.format->first_pass_reads);
        EXPECT_FALSE(capture.rereadable);
    }
    // Each row a first pass reads has its fixture above.
    std::vector<std::string_view> first_pass_rows;
    for (const CaptureFormat& row : capture_formats()) {
        if (row.first_pass_reads) first_pass_rows.push_back(row.name);
    }
    EXPECT_EQ(first_pass_rows, (std::vector<std::string_view>{"Android Studio Logcat copy", "logcat text"}));
    // The last row takes any text.
    EXPECT_TRUE(capture_formats().back().detect(CaptureHead{"\x01 anything", false}));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace droidtail
