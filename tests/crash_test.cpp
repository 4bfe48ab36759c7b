// Crash and ANR lines, and the frames of stack traces, recognised on real lines.

#include "follow/crash.h"

#include <gtest/gtest.h>

#include "follow/stack_frame.h"
#include "input/log_format.h"
#include "support/capture_lines.h"

namespace droidtail {
namespace {

// Gives each kind the word that the expected strings below use. There is no default case, so a
// compiler that warns about unhandled enumerators can point out a kind added later.
std::string_view kind_name(CrashLine line) {
    switch (line) {
        case CrashLine::None: return "none";
        case CrashLine::JavaCrash: return "java";
        case CrashLine::JavaCrashProcess: return "java-process";
        case CrashLine::FatalSignal: return "signal";
        case CrashLine::TombstoneStart: return "tombstone";
        case CrashLine::TombstoneProcess: return "tombstone-process";
        case CrashLine::Anr: return "anr";
    }
    // Reached only by a value that is none of the named enumerators; the switch returns for all of
    // those.
    return "?";
}

/// "KIND PROCESS PID" of a brief line, or "none"; "no record" for a line that is none.
std::string describe(std::string_view line) {
    // Takes the same two steps for each test line: the brief line is split into a record, then the
    // header search sees just its tag and message. The PID in the record's own brackets is not
    // passed on, so a PID in the result must have come from the message.
    const auto record = parse_log_line(line);
    if (!record) return "no record";
    const CrashHeader header = find_crash_header(record->tag, record->message);
    if (!header) return "none";
    // Both separating spaces are written even when process and PID are empty. A Java crash line
    // that names neither therefore reads "java" with two trailing spaces, and an ANR that names
    // its process but no PID ends in one.
    return std::string(kind_name(header.line)) + " " + std::string(header.process) + " " + std::string(header.pid);
}

// One brief line and the text describe() must give for it, compared exactly, trailing spaces
// included.
struct HeaderCase {
    const char* line;
    const char* expected;
};

TEST(CrashHeader, RecognisesEachShapeUnderItsTag) {
    // The cases pin where process and PID come from. In a tombstone the record's PID 171 belongs
    // to the writer, while the crashed process is 15094, read from the message. A thread name in
    // brackets, such as SDLThread or surfaceflinger, must not pass for a process, so those signal
    // lines leave both fields empty. The look-alikes at the end show that neither the tag nor the
    // words are enough alone: "FATAL EXCEPTION" under MyApp is none, and so is a build fingerprint
    // under DEBUG.
    const HeaderCase cases[] = {
        // Java crashes (Android 4.4; 2.3 has no Process line).
        {"E/AndroidRuntime( 2598): FATAL EXCEPTION: main", "java  "},
        {"E/AndroidRuntime( 1293): FATAL EXCEPTION: Open database in background", "java  "},
        {"E/AndroidRuntime(  757): FATAL EXCEPTION IN SYSTEM PROCESS: android.ui", "java  "},
        // system_server's crash as Android writes it.
        {"E/AndroidRuntime(  757): *** FATAL EXCEPTION IN SYSTEM PROCESS: main", "java  "},
        {"E/AndroidRuntime( 2598): Process: com.test.thalitest, PID: 2598", "java-process com.test.thalitest 2598"},
        {"E/AndroidRuntime( 3001): Process: com.example.app:remote, PID: 3001",
         "java-process com.example.app:remote 3001"},
        // Native crashes: libc's line names the process only from Android 9 on.
        {"F/libc    (30094): Fatal signal 7 (SIGBUS), code 1, fault addr 0xb90f5de5 in tid 30239 (SDLThread)",
         "signal  "},
        {"F/libc    ( 4321): Fatal signal 11 (SIGSEGV), code 1 (SEGV_MAPERR), fault addr 0x0 in tid 4350 "
         "(RenderThread), pid 4321 (com.example.app)",
         "signal com.example.app 4321"},
        {"F/libc    (  812): Fatal signal 11 (SIGSEGV) at 0x00000000 (code=1), thread 812 (surfaceflinger)",
         "signal  "},
        {"I/DEBUG   (  171): *** *** *** *** *** *** *** *** *** *** *** *** *** *** *** ***", "tombstone  "},
        {"I/DEBUG   (  171): pid: 15094, tid: 15120, name: SDLThread  >>> com.github.urho3d <<<",
         "tombstone-process com.github.urho3d 15094"},
        {"F/DEBUG   ( 9120): pid: 9087, tid: 9087, name: example.app  >>> com.example.app <<<",
         "tombstone-process com.example.app 9087"},
        // ANRs, with the component after the name from Android 5 on.
        {"E/ActivityManager(  462): ANR in com.example.androidyue.bitmapdemo",
         "anr com.example.androidyue.bitmapdemo "},
        {"E/ActivityManager( 1190): ANR in com.example.app (com.example.app/.MainActivity)", "anr com.example.app "},

        // Look-alikes: the same words under another tag, or other lines of the same writers.
        {"I/AEE_AEDV( 5978): [preset_info] pid: 438, tid: 55, name: UNKNOWN  >>> "
         "/vendor/bin/hw/android.hardware.audio.service.mediatek <<<",
         "none"},
        {"D/AndroidRuntime( 3179): >>>>>> START com.android.internal.os.RuntimeInit uid 2000 <<<<<<", "none"},
        {"W/google-breakpad(30094): ### ### ### ### ### ### ### ### ### ### ### ### ###", "none"},
        {"E/MyApp   ( 2598): FATAL EXCEPTION: main", "none"},
        {"I/DEBUG   (  171): Build fingerprint: 'google/occam/mako:4.4.2/KOT49H/937116:user/release-keys'", "none"},
        {"W/ActivityManager(  462): Killing ProcessRecord{5326d418 4109:com.example.androidyue.bitmapdemo/u0a10063}: "
         "background ANR",
         "none"},
        {"E/AndroidRuntime( 2598): java.lang.NoSuchMethodError: android.bluetooth.BluetoothAdapter", "none"},
        {"I/ActivityManager(  757): Process com.test.thalitest (pid 2598) has died.", "none"},
    };
    // The line is streamed into the failure message because the loop runs many cases through one
    // assertion, and the values compared would not tell which input failed.
    for (const auto& c : cases) EXPECT_EQ(describe(c.line), c.expected) << c.line;
}

// One crash can produce several recognised lines, for example a FATAL EXCEPTION line followed by
// its Process line. If the follow-up lines counted as openings too, that one crash would be marked
// twice.
TEST(CrashHeader, OnlyOpeningLinesTakeAMarker) {
    EXPECT_TRUE(opens_crash(CrashLine::JavaCrash));
    EXPECT_TRUE(opens_crash(CrashLine::FatalSignal));
    EXPECT_TRUE(opens_crash(CrashLine::TombstoneStart));
    EXPECT_TRUE(opens_crash(CrashLine::Anr));
    EXPECT_FALSE(opens_crash(CrashLine::None));
    EXPECT_FALSE(opens_crash(CrashLine::JavaCrashProcess));
    EXPECT_FALSE(opens_crash(CrashLine::TombstoneProcess));
}

// A capture file and the full list of crash lines expected in it, in file order. An empty list
// says that the capture holds none.
struct CaptureCrashes {
    const char* file;
    std::vector<std::string> lines;  ///< "LINE-NUMBER KIND PROCESS PID" of every crash line
};

// The lists are compared whole, so a missed crash line fails the test just as a wrongly recognised
// one does. The captures with empty lists guard against false hits in ordinary log output. Where a
// capture has its process name masked with asterisks, the mask is expected back unchanged as the
// name.
TEST(CrashHeader, FindsExactlyTheCrashLinesOfEveryRealCapture) {
    const CaptureCrashes captures[] = {
        {"thali-nexus5-android4.4.brief.log",
         {"719 java  ", "720 java-process com.test.thalitest 2598", "906 java  ",
          "907 java-process com.google.android.gms 1293", "1054 java  ",
          "1055 java-process com.google.process.gapps 1130"}},
        {"thali-galaxys5mini-android4.4.brief.log", {"889 java  ", "890 java-process com.test.thalitest 7242"}},
        {"emulator-android2.3-urho3d.brief.log", {"11 java  "}},
        {"nexus4-android4.4-tombstone.brief.log", {"2 tombstone  ", "5 tombstone-process com.github.urho3d 15094"}},
        {"nexus4-android5.1-tombstone.brief.log",
         {"8 signal  ", "9 tombstone  ", "13 tombstone-process ********************** 30094"}},
        {"emulator-anr-androidyue.brief.log", {"5 anr com.example.androidyue.bitmapdemo "}},
        {"thali-nexus6-android5.1.brief.log", {}},
        {"mt8168-android13.brief.log", {}},
        {"galaxys2-urho3d.brief.log", {}},
        {"strictmode-androidyue.brief.log", {}},
    };
    for (const auto& capture : captures) {
        std::vector<std::string> found;
        const auto lines = testing::real_capture_lines(capture.file);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::string description = describe(lines[i]);
            // Lines that are no log record are passed over like ordinary records, but they still
            // advance the index, so the numbers stay those of the file.
            if (description != "none" && description != "no record") {
                // The index starts at 0 and the expected numbers at 1, hence the added one.
                found.push_back(std::to_string(i + 1) + " " + description);
            }
        }
        EXPECT_EQ(found, capture.lines) << capture.file;
    }
}

// A message without its log header, as classify_frame takes it, and the kind it must be given.
struct FrameCase {
    const char* message;
    FrameKind expected;
};

// Three outcomes are told apart: the app's own frame, a frame of the platform, and text that is no
// frame. No followed package is passed in the table, so there the namespace or the library's path
// alone decides.
TEST(StackFrame, TellsTheAppsOwnFramesFromThePlatforms) {
    // Several cases sit just beside a rule. com.androidplot and javafx are own code although their
    // names begin like com.android and java, so a namespace has to match up to its dot. A path
    // under /data is the app's, while /system, /apex and /vendor are the platform's. Indentation
    // before "at" or "#" may be a tab, spaces or nothing. Text after the closing bracket of a Java
    // frame, as in "and more", makes it no frame, and a numbered line without "pc" is a row of a
    // stack dump.
    const FrameCase cases[] = {
        // Java, own code: outside the platform's namespaces, whatever the package name.
        {"\tat org.thaliproject.p2p.btconnectorlib.DiscoveryManager.<init>(DiscoveryManager.java:95)",
         FrameKind::OwnFrame},
        {"\tat io.jxcore.node.jxcore.loopOnce(Native Method)", FrameKind::OwnFrame},
        {"\tat io.jxcore.node.JXcoreExtension$5.Receiver(JXcoreExtension.java:155)", FrameKind::OwnFrame},
        {"        at org.libsdl.app.SDLSurface.surfaceChanged(SDLActivity.java:568)", FrameKind::OwnFrame},
        {"at com.example.-$$Lambda$MainActivity$x1.onClick(Unknown Source:2)", FrameKind::OwnFrame},
        {"at com.androidplot.xy.XYPlot.redraw(XYPlot.java:40)", FrameKind::OwnFrame},
        {"at javafx.Thing.run(Thing.java:1)", FrameKind::OwnFrame},
        // Java, the platform's.
        {"\tat android.os.Handler.handleCallback(Handler.java:733)", FrameKind::FrameworkFrame},
        {"\tat java.lang.reflect.Method.invokeNative(Native Method)", FrameKind::FrameworkFrame},
        {"\tat javax.net.ssl.SSLSocket.startHandshake(SSLSocket.java:10)", FrameKind::FrameworkFrame},
        {"\tat com.android.internal.os.ZygoteInit$MethodAndArgsCaller.run(ZygoteInit.java:785)",
         FrameKind::FrameworkFrame},
        {"\tat dalvik.system.NativeStart.main(Native Method)", FrameKind::FrameworkFrame},
        {"\tat libcore.io.IoBridge.open(IoBridge.java:409)", FrameKind::FrameworkFrame},
        {"\tat com.google.android.gms.drive.database.m.b(SourceFile:601)", FrameKind::FrameworkFrame},
        {"at androidx.fragment.app.Fragment.performCreate(Fragment.java:2949)", FrameKind::FrameworkFrame},
        {"at kotlin.coroutines.jvm.internal.BaseContinuationImpl.resumeWith(ContinuationImpl.kt:33)",
         FrameKind::FrameworkFrame},
        {"at kotlinx.coroutines.DispatchedTask.run(DispatchedTask.kt:106)", FrameKind::FrameworkFrame},
        {"at sun.misc.Unsafe.park(Native Method)", FrameKind::FrameworkFrame},
        // Native, own code: the app's libraries and its compiled dex.
        {"    #00  pc 00276b20  /data/app-lib/com.github.urho3d-1/libcarparking3d.so "
         "(Urho3D::View::ExecuteRenderPathCommands()+483)",
         FrameKind::OwnFrame},
        {"    #12 pc 00227115  /data/app/**********************-1/lib/arm/libgame.so", FrameKind::OwnFrame},
        {"    #14 pc 002484dd  /data/dalvik-cache/arm/data@app@**********************-1@base.apk@classes.dex",
         FrameKind::OwnFrame},
        // Native, the platform's: system libraries, APEX modules, the vendor's drivers.
        {"    #00 pc 00021f5c  /system/lib/libc.so (tgkill+12)", FrameKind::FrameworkFrame},
        {"      #01 pc 000000000004f0ac  /apex/com.android.runtime/lib64/bionic/libc.so (abort+164) (BuildId: 1d)",
         FrameKind::FrameworkFrame},
        {"      #03 pc 0000000000a8c1f0  /vendor/lib64/egl/libGLESv2_adreno.so (BuildId: 7f)",
         FrameKind::FrameworkFrame},
        // Mono (Xamarin, .NET for Android): the app's namespaces, and the runtime's and its bindings'.
        {"  at MyApp.MainActivity.OnCreate (Android.OS.Bundle savedInstanceState) [0x00012] in <4a5b6c7d>:0",
         FrameKind::OwnFrame},
        {"at MyApp.Core.Sync.Run () [0x00001] in C:\\src\\Sync.cs:20", FrameKind::OwnFrame},
        {"  at System.Threading.Tasks.Task.Execute () <0x7f12345678 + 0x0004b> in <f0e1d2c3>:0",
         FrameKind::FrameworkFrame},
        {"  at Android.Runtime.JNIEnv.CallVoidMethod (System.IntPtr jobject, System.IntPtr jmethod)",
         FrameKind::FrameworkFrame},
        {"at MyApp.Main (int) and then some", FrameKind::NotAFrame},
        // Not frames.
        {"\t... 10 more", FrameKind::NotAFrame},
        {"Caused by: android.database.sqlite.SQLiteDiskIOException: disk I/O error (code 3850)", FrameKind::NotAFrame},
        {"    #00  488769b8  49ff19b0  [anon:libc_malloc]", FrameKind::NotAFrame},
        {"backtrace:", FrameKind::NotAFrame},
        {"at least one item(s) is missing", FrameKind::NotAFrame},
        {"at startup(config)", FrameKind::NotAFrame},
        {"at com.example.Foo.bar(Foo.java:1) and more", FrameKind::NotAFrame},
        {"#include <stdio.h>", FrameKind::NotAFrame},
        {"#1 pc", FrameKind::NotAFrame},
        {"", FrameKind::NotAFrame},
    };
    for (const auto& c : cases) EXPECT_EQ(classify_frame(c.message), c.expected) << c.message;

    // A followed package's frame is the app's own, in a namespace of the platform too; a prefix is no namespace.
    const std::vector<std::string> maps = {"com.google.android.apps.maps"};
    // Without the followed package this frame would be the platform's, because com.google.android
    // is one of its namespaces, as the gms case in the table shows.
    EXPECT_EQ(classify_frame("\tat com.google.android.apps.maps.MapFragment.onCreate(SourceFile:10)", maps),
              FrameKind::OwnFrame);
    // mapsx begins with the letters of the followed package but goes on without a dot, so it is
    // another package and stays with the platform.
    EXPECT_EQ(classify_frame("\tat com.google.android.apps.mapsx.A.b(SourceFile:10)", maps), FrameKind::FrameworkFrame);
    EXPECT_EQ(classify_frame("\tat com.google.android.gms.common.Api.c(SourceFile:10)", maps),
              FrameKind::FrameworkFrame);
}

}  // namespace
}  // namespace droidtail
