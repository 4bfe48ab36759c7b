#include "view/crash_place.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace droidtail {
namespace {

TEST(CrashPlace, FramePlaces) {
    const std::vector<std::string> symbolized = {
        "#00 pc 0001a2b4  /data/app/x/lib/arm64/libapp.so (render_frame+24)",
        "        \xE2\x86\x92 render_frame /home/ci/app/jni/render.c:88:5",
        "        \xE2\x86\x92 draw /home/ci/app/jni/draw.c:12:3",
    };
    EXPECT_EQ(frame_place("\tat com.mobius.opentoy.BluetoothManager.connect(BluetoothManager.kt:114)"),
              "BluetoothManager.connect (BluetoothManager.kt:114)");
    EXPECT_EQ(frame_place("at a.B$Inner.run(Unknown Source)"), "B$Inner.run (Unknown Source)");
    // The lines after the frame are its decoded form. The first arrow line wins, without directory
    // and column, so render.c:88:5 becomes render.c:88.
    EXPECT_EQ(frame_place(symbolized[0], std::span(symbolized).subspan(1)), "libapp.so  render_frame (render.c:88)");
    EXPECT_EQ(frame_place(symbolized[0]), "libapp.so  render_frame+24");
    EXPECT_EQ(frame_place("#01 pc 00001234  /data/app/x/lib/arm64/libgame.so"), "libgame.so");
    EXPECT_EQ(frame_place("Caused by: java.lang.Exception"), "");
}

// The first frame of the app's own code, retraced or symbolized where it is; else the first frame.
TEST(CrashPlace, TheAppsFirstFrameElseTheFirst) {
    CrashPlace java;
    java.feed("java.lang.IllegalStateException: closed", {});
    java.feed("\tat android.os.Handler.dispatchMessage(Handler.java:106)", {});
    EXPECT_EQ(java.place(), "Handler.dispatchMessage (Handler.java:106)");
    EXPECT_FALSE(java.settled());
    // Retraced: an inline group, innermost first.
    const std::vector<std::string> retraced = {"\tat com.example.Db.check(Db.kt:3)",
                                               "\tat com.example.Db.open(Db.kt:7)"};
    java.feed("\tat a.b.a(SourceFile:1)", retraced);
    EXPECT_EQ(java.place(), "Db.check (Db.kt:3)");
    EXPECT_TRUE(java.settled());
    java.feed("\tat com.example.Main.main(Main.kt:1)", {});
    EXPECT_EQ(java.place(), "Db.check (Db.kt:3)");

    CrashPlace native;
    native.feed("#00 pc 0004e5c8  /apex/com.android.runtime/lib64/bionic/libc.so (abort+168)", {});
    EXPECT_EQ(native.place(), "libc.so  abort+168");
    const std::string frame = "#01 pc 0001a2b4  /data/app/x/lib/arm64/libapp.so (render_frame+24)";
    // The decoded lines begin with the raw frame itself here, unlike the retraced Java group
    // above, and the place must still come from the arrow line.
    const std::vector<std::string> decoded = {frame, "    \xE2\x86\x92 render_frame /src/render.c:88:5"};
    native.feed(frame, decoded);
    EXPECT_EQ(native.place(), "libapp.so  render_frame (render.c:88)");
    EXPECT_TRUE(native.settled());
}

}  // namespace
}  // namespace droidtail
