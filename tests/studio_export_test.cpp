/*
 * Checks how an Android Studio .logcat export, which is JSON, becomes plain log lines, and how
 * input that is no such export is refused. The documents are built as text from single messages,
 * then fed a few bytes at a time to the reader, whose lines are collected. The tests compare those
 * lines, or the text of the CaptureError thrown instead, in full. A last group covers the check
 * that tells from the first bytes whether input starts as JSON.
 */
#include "input/studio_export.h"

#include <gtest/gtest.h>

#include <vector>

#include "input/capture_file.h"
#include "support/trickle.h"

namespace droidtail {
namespace {

std::vector<std::string> export_lines(const std::string& document, std::size_t max_bytes = MAX_EXPORT_BYTES) {
    // A few bytes a read, so that the document crosses reads.
    testing::Trickle bytes(document, 7);
    const auto source = read_studio_export(bytes, "log.logcat", max_bytes);
    std::vector<std::string> lines;
    // The view is copied into an owned string before the next read_line() call.
    std::string_view line;
    while (source->read_line(line)) lines.emplace_back(line);
    return lines;
}

// Builds one message object. The arguments go into the JSON as they are, with no escaping, so
// `text` must already hold JSON escapes: the two characters \n in a raw string become a line break
// only when the reader decodes them. `process` fills both name fields.
std::string message(std::string_view level, int pid, int tid, std::string_view process, std::string_view tag,
                    long long seconds, long long nanos, std::string_view text) {
    return std::string(R"({"header": {"logLevel": ")") + std::string(level) + R"(", "pid": )" + std::to_string(pid) +
           R"(, "tid": )" + std::to_string(tid) + R"(, "applicationId": ")" + std::string(process) +
           R"(", "processName": ")" + std::string(process) + R"(", "tag": ")" + std::string(tag) +
           R"(", "timestamp": {"seconds": )" + std::to_string(seconds) + R"(, "nanos": )" + std::to_string(nanos) +
           R"(}}, "message": ")" + std::string(text) + "\"}";
}

std::string document(const std::vector<std::string>& messages) {
    // The metadata comes first, so the reader has to get past nested objects and another array
    // before it meets the messages.
    std::string text = R"({"metadata": {"device": {"physicalDevice": {"serialNumber": "x", "apiLevel": )"
                       R"({"majorVersion": 34}}}, "filter": "package:mine ", "projectApplicationIds": ["a.b"]},)"
                       "\n  \"logcatMessages\": [";
    // The comma goes before each message but the first, so an empty list still gives a valid,
    // empty array.
    for (std::size_t i = 0; i < messages.size(); ++i) text += (i ? ",\n    " : "\n    ") + messages[i];
    return text + "\n  ]\n}";
}

TEST(StudioExport, EachLineOfEachMessageIsARecordLine) {
    const auto lines = export_lines(document({
        // Samsung's shape: whole milliseconds, an escaped '='.
        message("INFO", 32675, 32675, "com.sec.android.app.launcher", "HoneySpace.AppCloseAnimationDelegate",
                1774447406, 124000000, R"(createdAt\u003d03-25 15:03:26.040)"),
        // A stack trace in one message: one record a line, the tab kept.
        message("ERROR", 4238, 4238, "com.example.floattest", "AndroidRuntime", 1774447407, 227234877,
                R"(FATAL EXCEPTION: main\nProcess: com.example.floattest, PID: 4238\n\tat a.b(C.java:9))"),
        // The process marker: an empty header.
        message("INFO", 0, 0, "", "", 0, 0, "---- PROCESS STARTED (6696) for package com.example.x ----"),
        // A process not named yet, microseconds, a level word past the five.
        message("ASSERT", 6696, 6700, "", "Tag", 0, 5000, ""),
    }));
    // The fraction has three, six or nine digits as the value needs: 124000000 ns gives .124, 5000
    // ns gives .000005 and 227234877 ns keeps all nine. A long tag pushes the later columns right
    // instead of being cut, and an empty process name is shown as pid-6696.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "2026-03-25 14:03:26.124 +0000 32675-32675 HoneySpace.AppCloseAnimationDelegate "
                         "com.sec.android.app.launcher         I  createdAt=03-25 15:03:26.040",
                         "2026-03-25 14:03:27.227234877 +0000  4238-4238  AndroidRuntime          "
                         "com.example.floattest                E  FATAL EXCEPTION: main",
                         "2026-03-25 14:03:27.227234877 +0000  4238-4238  AndroidRuntime          "
                         "com.example.floattest                E  Process: com.example.floattest, PID: 4238",
                         "2026-03-25 14:03:27.227234877 +0000  4238-4238  AndroidRuntime          "
                         "com.example.floattest                E  \tat a.b(C.java:9)",
                         "---- PROCESS STARTED (6696) for package com.example.x ----",
                         "1970-01-01 00:00:00.000005 +0000  6696-6700  Tag                     pid-6696     "
                         "                        A  ",
                     }));
}

TEST(StudioExport, WhatIsNoExportIsAClearError) {
    struct Case {
        const char* name;
        std::string document;
        std::size_t max_bytes;
        std::string error;
    };
    // Its first 60 bytes end just before the value of "serialNumber", so the error is at byte 61,
    // one past the end.
    const std::string valid = document({message("INFO", 1, 1, "p", "T", 0, 0, "m")});
    // In the second case "logcatMessages" is there but holds a number, and the array sits under
    // another key; neither counts as messages. The limit of 100 bytes reads as 0 MiB, being less
    // than one.
    const Case cases[] = {
        {"cut short", valid.substr(0, 60), MAX_EXPORT_BYTES,
         "cannot read capture 'log.logcat': it starts as an Android Studio .logcat export (JSON), but is not valid "
         "JSON at byte 61"},
        {"other JSON", R"({"logcatMessages": 3, "x": [{"header": {}}]})", MAX_EXPORT_BYTES,
         "cannot read capture 'log.logcat': it is JSON, but not an Android Studio .logcat export (no "
         "\"logcatMessages\")"},
        {"too large", valid, 100,
         "cannot read capture 'log.logcat': an Android Studio .logcat export larger than 0 MiB is not read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            export_lines(c.document, c.max_bytes);
            // Reached only when nothing was thrown; without it a document wrongly accepted would
            // pass.
            ADD_FAILURE() << "no error";
        } catch (const CaptureError& error) {
            EXPECT_EQ(error.what(), c.error);
        }
    }
}

TEST(StartsAsJson, AnObjectFirst) {
    EXPECT_TRUE(starts_as_json("{\n  \"metadata\""));
    // A UTF-8 byte order mark and white space may come before the brace.
    EXPECT_TRUE(starts_as_json("\xEF\xBB\xBF\r\n {"));
    EXPECT_FALSE(starts_as_json("I/Tag(  1): {json}"));
    EXPECT_FALSE(starts_as_json(""));
}

}  // namespace
}  // namespace droidtail
