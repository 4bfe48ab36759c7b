#include "decode/retrace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace droidtail {
namespace {

const std::string MAPPINGS = std::string(DROIDTAIL_TEST_DATA) + "/mappings/";

struct FrameCase {
    const char* frame;
    std::vector<std::string> lines;  ///< empty: the frame stays as logged
};

void expect_frames(const Retracer& retracer, const std::vector<FrameCase>& cases) {
    for (const FrameCase& c : cases) {
        std::vector<std::string> lines;
        const bool retraced = retracer.frame(c.frame, lines);
        EXPECT_EQ(retraced, !c.lines.empty()) << c.frame;
        EXPECT_EQ(lines, c.lines) << c.frame;
    }
}

// R8 8.9's shapes: Kotlin source files named by comments, inline groups
// (from another class too), original line 0, ranges of one method that overlap.
TEST(Retrace, FramesOfAnR8KotlinMapping) {
    MappingIndex index;
    index.add_file(MAPPINGS + "opentoy-r8-8.9.32.mapping.txt");
    const Retracer retracer(index);
    expect_frames(retracer,
                  {
                      // Original range 0:103 inlined into connect: its first line is line 0, written without one.
                      {"\tat a.c.a(SourceFile:1)",
                       {"\tat com.mobius.opentoy.BluetoothManager.getBluetoothDevice(BluetoothManager.kt)",
                        "\tat com.mobius.opentoy.BluetoothManager.connect(BluetoothManager.kt:107)"}},
                      {"\tat a.c.a(SourceFile:5)",
                       {"\tat com.mobius.opentoy.BluetoothManager.getBluetoothDevice(BluetoothManager.kt:4)",
                        "\tat com.mobius.opentoy.BluetoothManager.connect(BluetoothManager.kt:107)"}},
                      {"\tat a.c.a(SourceFile:110)",
                       {"\tat com.mobius.opentoy.BluetoothManager.connect(BluetoothManager.kt:114)"}},
                      // Three deep, the middle one qualified: another class, and its own source file.
                      {"at com.mobius.opentoy.OpenToyAndroid.cleanup(SourceFile:2)",
                       {"at com.mobius.opentoy.OpenToyAndroid.readBatteryLevel(OpenToyAndroid.kt:146)",
                        "at com.mobius.opentoy.BluetoothManager.cleanup(BluetoothManager.kt:146)",
                        "at com.mobius.opentoy.OpenToyAndroid.cleanup(OpenToyAndroid.kt:215)"}},
                      {"at com.mobius.opentoy.OpenToyAndroid.cleanup(SourceFile:30)",
                       {"at com.mobius.opentoy.OpenToyAndroid.cleanup(OpenToyAndroid.kt:224)"}},
                      // An anonymous class in a file of another name; a caller at line 0.
                      {"at a.b.onScanFailed(Unknown Source:3)",
                       {"at com.mobius.opentoy.BluetoothManager.access$setScanning$p(BluetoothManager.kt:20)",
                        "at com.mobius.opentoy.BluetoothManager$startScan$1.onScanFailed(BluetoothManager.kt:75)"}},
                      {"at a.d.<init>(Unknown Source:1)",
                       {"at com.mobius.opentoy.OpenToyAndroid$Companion.<init>(OpenToyAndroid.kt:23)",
                        "at com.mobius.opentoy.OpenToyAndroid$Companion.<init>(OpenToyAndroid.kt)"}},
                      {"at a.i.toString(Unknown Source:1)",
                       {"at com.mobius.opentoy.OpenToyResult$Failure.toString(OpenToyResult.kt)"}},
                      {"at com.mobius.opentoy.OpenToyError.<init>(SourceFile:2)",
                       {"at com.mobius.opentoy.OpenToyError.<init>(OpenToyResult.kt:16)"}},
                      // No line: each method of that name could be meant.
                      {"at a.c.a(Unknown Source)",
                       {"at com.mobius.opentoy.BluetoothManager.connect(BluetoothManager.kt) (or 2 other candidates)"}},
                      // A method the mapping does not name keeps its name, in the class's original name.
                      {"at a.c.zz(SourceFile:3)", {"at com.mobius.opentoy.BluetoothManager.zz(BluetoothManager.kt:3)"}},
                      // What the mapping does not know stays.
                      {"at a.zz.a(SourceFile:3)", {}},
                      {"at android.app.Activity.performCreate(Activity.java:8000)", {}},
                      {"at a.c.a", {}},
                  });
}

// R8's own fixture (OutsideLineRangeStackTraceTest): a line outside every range of
// a method keeps the obfuscated name and the logged line; a file the frame does
// not name, or names as "Unknown Source", is the class's.
TEST(Retrace, LineOutsideEveryRangeAsR8) {
    MappingIndex index;
    index.add_text(
        "some.other.Class -> a:\n"
        "  void method1():42:42 -> a\n"
        "some.Class -> b:\n"
        "  1:3:void method2():11:13 -> a\n"
        "  4:4:void method2():10:10 -> a\n");
    expect_frames(Retracer(index), {
                                       {"\tat a.a(:2)", {"\tat some.other.Class.method1(Class.java:42)"}},
                                       {"\tat a.a(Unknown Source)", {"\tat some.other.Class.method1(Class.java)"}},
                                       {"\tat b.a(:27)", {"\tat some.Class.a(Class.java:27)"}},
                                       {"\tat b.a(Unknown Source)", {"\tat some.Class.method2(Class.java)"}},
                                       // R8's InlineWithLineNumbersStackTrace logs "Main.dummy": a Java file.
                                       {"\tat b.a(Class.dummy:2)", {"\tat some.Class.method2(Class.java:12)"}},
                                   });
    MappingIndex opentoy;
    opentoy.add_file(MAPPINGS + "opentoy-r8-8.9.32.mapping.txt");
    expect_frames(
        Retracer(opentoy),
        {
            {"\tat a.c.a(SourceFile:185)", {"\tat com.mobius.opentoy.BluetoothManager.a(BluetoothManager.kt:185)"}},
            {"\tat a.c.b(SourceFile:11)", {"\tat com.mobius.opentoy.BluetoothManager.b(BluetoothManager.kt:11)"}},
            {"\tat a.c.b(SourceFile:10)",
             {"\tat com.mobius.opentoy.BluetoothManager.stopScan(BluetoothManager.kt:98)"}},
        });
}

// R8's InlineWithLineNumbersStackTrace: a kept class, inline groups read by the line.
TEST(Retrace, InlineFramesAsR8) {
    MappingIndex index;
    index.add_text(
        "com.android.tools.r8.naming.retrace.Main -> com.android.tools.r8.naming.retrace.Main:\n"
        "    1:1:void main(java.lang.String):101:101 -> main\n"
        "    2:2:void method1(java.lang.String):94:94 -> main\n"
        "    2:2:void main(java.lang.String):102 -> main\n"
        "    3:3:void method2(int):86:86 -> main\n"
        "    3:3:void method1(java.lang.String):96 -> main\n"
        "    3:3:void main(java.lang.String):102 -> main\n");
    const std::string main = "\tat com.android.tools.r8.naming.retrace.Main.";
    expect_frames(
        Retracer(index),
        {
            {"\tat com.android.tools.r8.naming.retrace.Main.main(Main.dummy:3)",
             {main + "method2(Main.java:86)", main + "method1(Main.java:96)", main + "main(Main.java:102)"}},
            {"\tat com.android.tools.r8.naming.retrace.Main.main(Main.dummy:1)", {main + "main(Main.java:101)"}},
        });
}

// R8 2.2's shapes: no line tables (every original line 0), lambda classes, deep inline groups.
TEST(Retrace, FramesOfAnR8MappingWithoutLines) {
    MappingIndex index;
    index.add_file(MAPPINGS + "statusbarlyric-r8-2.2.71.mapping.txt");
    const Retracer retracer(index);
    std::vector<std::string> lines;
    ASSERT_TRUE(retracer.frame("\tat b.a.a.a.a(SourceFile:1)", lines));
    EXPECT_EQ(
        lines,
        (std::vector<std::string>{
            "\tat com.byyang.choose.ChooseFileUtils.lambda$new$0(ChooseFileUtils.java)",
            "\tat com.byyang.choose.ChooseFileUtils.lambda$new$0$ChooseFileUtils(ChooseFileUtils.java)",
            "\tat com.byyang.choose.-$$Lambda$ChooseFileUtils$9UxRi3K6rAvwFiq5YPtI3_8yZNQ.onActivityResult(lambda)",
        }));
}

// ProGuard's shapes: a range without original lines, several ranges for one line.
TEST(Retrace, CandidatesAndRangesWithoutOriginalLines) {
    MappingIndex index;
    index.add_text(
        "com.example.Repository -> a.b:\n"
        "    int count -> c\n"
        "    9:11:java.lang.String open(java.lang.String) -> a\n"
        "    5:12:void close(int):40:47 -> a\n"
        "    void reset() -> b\n");
    expect_frames(
        Retracer(index),
        {
            {"at a.b.a(SourceFile:10)", {"at com.example.Repository.open(Repository.java:10) (or 1 other candidate)"}},
            {"at a.b.a(SourceFile:12)", {"at com.example.Repository.close(Repository.java:47)"}},
            {"at a.b.b(SourceFile:3)", {"at com.example.Repository.reset(Repository.java:3)"}},
            {"at a.b.b(Native Method)", {"at com.example.Repository.reset(Native Method)"}},
            {"at a.b.a(Foo.kt:10)", {"at com.example.Repository.open(Repository.kt:10) (or 1 other candidate)"}},
        });
}

TEST(Retrace, ExceptionNames) {
    MappingIndex index;
    index.add_text(
        "com.example.NoteException -> a.a:\n"
        "com.example.Kept -> com.example.Kept:\n");
    const Retracer retracer(index);
    struct Case {
        const char* message;
        bool first_line;
        const char* retraced;  ///< nullptr: stays
    };
    for (const Case& c : std::vector<Case>{
             {"Caused by: a.a: cannot open", false, "Caused by: com.example.NoteException: cannot open"},
             {"\tSuppressed: a.a", false, "\tSuppressed: com.example.NoteException"},
             {"a.a: cannot open", true, "com.example.NoteException: cannot open"},
             {"a.a", true, "com.example.NoteException"},
             {"a.a: cannot open", false, nullptr},  // not where an exception is named
             {"Caused by: java.lang.IllegalStateException: x", false, nullptr},
             {"Caused by: com.example.Kept: x", false, nullptr},
             {"a.a is not a name here", true, nullptr},
         }) {
        std::string out;
        EXPECT_EQ(retracer.exception(c.message, c.first_line, out), c.retraced != nullptr) << c.message;
        if (c.retraced) {
            EXPECT_EQ(out, c.retraced);
        }
    }
}

// The index keeps the text whole and little besides: a real mapping costs under twice its size.
TEST(MappingIndex, CostsUnderTwiceTheFile) {
    MappingIndex index;
    EXPECT_EQ(index.add_file(MAPPINGS + "statusbarlyric-r8-2.2.71.mapping.txt"), 336u);
    EXPECT_LT(index.memory_size(), 2 * 204901u);
    EXPECT_THROW(index.add_file(MAPPINGS + "missing.txt"), MappingError);
}

TEST(MappingIndex, FirstFileNamingAClassWins) {
    MappingIndex index;
    index.add_text("com.first.A -> a.a:\n    1:1:void run():5:5 -> a\n");
    index.add_text("com.second.B -> a.a:\n    1:1:void go():9:9 -> a\n");
    const MappedClass* mapped = index.by_obfuscated("a.a");
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(mapped->original, "com.first.A");
    ASSERT_EQ(index.methods(*mapped).size(), 1u);
    EXPECT_EQ(index.methods(*mapped)[0].name(), "run");
    EXPECT_EQ(index.by_original("com.second.B"), nullptr);
}

}  // namespace
}  // namespace droidtail
