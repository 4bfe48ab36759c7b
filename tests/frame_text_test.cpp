/*
 * Checks three parsers that take one line of text each: a Java stack frame, a native stack frame
 * and a symbolized line that starts with an arrow. Each test walks a table of rows, parses the
 * row's text and compares the result with the parts the row expects. A null pointer in a row's
 * first expected part means that the parser must return no value, and the remaining columns of
 * such a row are not compared. The tests share no state, so rows can be added to one table without
 * touching the others.
 */
#include "utils/frame_text.h"

#include <gtest/gtest.h>

#include <vector>

namespace droidtail {
namespace {

// Accepted rows allow leading blanks and a trailing " \r", but other text after the closing
// parenthesis makes the line no frame. The class and the method part at the last dot before the
// parenthesis: "a.b.c(Unknown Source)" gives "a.b" and "c".
TEST(FrameText, JavaFrameParts) {
    struct Case {
        const char* message;
        const char* call;  ///< nullptr: not a frame
        const char* class_name;
        const char* method;
        const char* file;
        // Empty when the parentheses hold no usable number. 99999999999 does not fit in 32 bits,
        // so it stays in the file text along with its colon.
        std::optional<std::int32_t> line;
    };
    // The loop keeps the temporary vector alive until it ends, so the reference to each row stays
    // valid.
    for (const Case& c : std::vector<Case>{
             {"\tat com.foo.Baz$Inner.run(Baz.kt:12)", "com.foo.Baz$Inner.run(Baz.kt:12)", "com.foo.Baz$Inner", "run",
              "Baz.kt", 12},
             {"    at a.c.a(SourceFile:185) \r", "a.c.a(SourceFile:185)", "a.c", "a", "SourceFile", 185},
             {"at b.a(:27)", "b.a(:27)", "b", "a", "", 27},
             {"at a.b.c(Unknown Source)", "a.b.c(Unknown Source)", "a.b", "c", "Unknown Source", std::nullopt},
             {"at x.Y.z(Native Method)", "x.Y.z(Native Method)", "x.Y", "z", "Native Method", std::nullopt},
             {"at com.example.-$$Lambda$M$x1.onClick(Unknown Source:2)",
              "com.example.-$$Lambda$M$x1.onClick(Unknown Source:2)", "com.example.-$$Lambda$M$x1", "onClick",
              "Unknown Source", 2},
             // A line number too large for a frame's, or not only digits, is part of the file.
             {"at a.B.c(B.java:99999999999)", "a.B.c(B.java:99999999999)", "a.B", "c", "B.java:99999999999",
              std::nullopt},
             {"at a.B.c(B.java:1x)", "a.B.c(B.java:1x)", "a.B", "c", "B.java:1x", std::nullopt},
             {"at least one item(s) is missing", nullptr, "", "", "", std::nullopt},
             {"at startup(config)", nullptr, "", "", "", std::nullopt},
             {"at com.example.Foo.bar(Foo.java:1) and more", nullptr, "", "", "", std::nullopt},
             {"at a.B.c(F(1).java:2)", nullptr, "", "", "", std::nullopt},
             {"at a.B\tc.d(F.java:2)", nullptr, "", "", "", std::nullopt},
             {"#00 pc 0001  /lib.so", nullptr, "", "", "", std::nullopt},
         }) {
        const auto frame = parse_java_frame(c.message);
        // A mismatch ends the whole test here, so the rows after it are not run. It also
        // guarantees that an expected frame exists before it is dereferenced below.
        ASSERT_EQ(frame.has_value(), c.call != nullptr) << c.message;
        if (!frame) continue;
        EXPECT_EQ(frame->call, c.call);
        EXPECT_EQ(frame->class_name, c.class_name);
        EXPECT_EQ(frame->method, c.method);
        EXPECT_EQ(frame->file, c.file);
        EXPECT_EQ(frame->line, c.line) << c.message;
        // Each part is a view into the message itself: a link finds its place by it.
        EXPECT_EQ(std::string_view(c.message).substr(offset_in(c.message, frame->call), frame->call.size()),
                  frame->call);
    }
}

TEST(FrameText, NativeFrameParts) {
    struct Case {
        const char* message;
        // Compared as text, so leading zeros count.
        const char* address;  ///< nullptr: not a frame
        const char* path;
        // The text inside "(offset ...)", with its 0x prefix, or empty when the line has no such
        // group.
        const char* offset;
        // May itself hold parentheses and spaces, as in "render(int, char)+8", so the first ')'
        // does not always end it.
        const char* symbol;
        const char* build_id;
        const char* file_name;
        bool pc_word;
    };
    for (const Case& c : std::vector<Case>{
             {"    #00 pc 000000000001a2b4  /data/app/~~x==/com.example-y==/lib/arm64/libnative.so (crash+20) "
              "(BuildId: 2b8fa0)",
              "000000000001a2b4", "/data/app/~~x==/com.example-y==/lib/arm64/libnative.so", "", "crash+20", "2b8fa0",
              "libnative.so", true},
             {"#01 pc 002f6ca1  /data/app/com.x-1/lib/arm/libgame.so", "002f6ca1",
              "/data/app/com.x-1/lib/arm/libgame.so", "", "", "", "libgame.so", true},
             // Older Androids wrote no "pc"; an APK holds the library after its '!'.
             {"  #02  0001a2b4  /system/lib/libc.so (abort+10)", "0001a2b4", "/system/lib/libc.so", "", "abort+10", "",
              "libc.so", false},
             {"#03 pc 0000f00d  /data/app/x/base.apk!lib/arm64-v8a/libfoo.so (offset 0x1000) (BuildId: ab)", "0000f00d",
              "/data/app/x/base.apk!lib/arm64-v8a/libfoo.so", "0x1000", "", "ab", "libfoo.so", true},
             {"#04 pc 0000beef  /data/app/x/base.apk (offset 0x2000) (render(int, char)+8) (BuildId: cd)", "0000beef",
              "/data/app/x/base.apk", "0x2000", "render(int, char)+8", "cd", "base.apk", true},
             {"#00 pc", nullptr, "", "", "", "", "", false},
             {"#00 pc 0001 \r", nullptr, "", "", "", "", "", false},
             {"#xx pc 0001  /lib.so", nullptr, "", "", "", "", "", false},
             {"#include <stdio.h>", nullptr, "", "", "", "", "", false},
             {"at a.b.c(SourceFile:3)", nullptr, "", "", "", "", "", false},
         }) {
        const auto frame = parse_native_frame(c.message);
        ASSERT_EQ(frame.has_value(), c.address != nullptr) << c.message;
        if (!frame) continue;
        EXPECT_EQ(frame->address, c.address);
        EXPECT_EQ(frame->path, c.path);
        EXPECT_EQ(frame->offset, c.offset);
        EXPECT_EQ(frame->symbol, c.symbol);
        EXPECT_EQ(frame->build_id, c.build_id);
        // Worked out by a call from the path: what follows the last '/', so
        // "base.apk!lib/arm64-v8a/libfoo.so" gives "libfoo.so", while a path ending in "base.apk"
        // gives that name.
        EXPECT_EQ(frame->file_name(), c.file_name);
        EXPECT_EQ(frame->pc_word, c.pc_word) << c.message;
    }
}

// The function may contain spaces, so the first space does not always end it: "render(int, char)
// /src/render.cpp:88" splits before the path. A name with no location after it is refused.
TEST(FrameText, SymbolizedLineParts) {
    struct Case {
        const char* line;
        const char* function;  ///< nullptr: not one
        const char* file;
        std::optional<std::int32_t> line_number;
        // With one trailing number, as in ":88", that number is the line and the column is empty;
        // ":12:5" fills both.
        std::optional<std::int32_t> column;
    };
    for (const Case& c : std::vector<Case>{
             {"        \xE2\x86\x92 crash_here /src/tests/data/symbolize/crashy.c:12:5", "crash_here",
              "/src/tests/data/symbolize/crashy.c", 12, 5},
             {"    \xE2\x86\x92 render(int, char) /src/render.cpp:88", "render(int, char)", "/src/render.cpp", 88,
              std::nullopt},
             {"    \xE2\x86\x92 ?? ??:0:0", "??", "??", 0, 0},
             {"    \xE2\x86\x92 lonely", nullptr, "", std::nullopt, std::nullopt},
             {"    #00 pc 0001  /lib.so", nullptr, "", std::nullopt, std::nullopt},
         }) {
        const auto frame = parse_symbolized_line(c.line);
        ASSERT_EQ(frame.has_value(), c.function != nullptr) << c.line;
        if (!frame) continue;
        EXPECT_EQ(frame->function, c.function);
        EXPECT_EQ(frame->file, c.file);
        EXPECT_EQ(frame->line, c.line_number);
        EXPECT_EQ(frame->column, c.column);
    }
}

}  // namespace
}  // namespace droidtail
