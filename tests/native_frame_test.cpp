/*
 * Parses one line of a native stack trace per case and compares the address, path, build id and
 * file name found, or checks that the line is refused as no frame.
 */
#include "decode/native_frame.h"

#include <gtest/gtest.h>

#include <vector>

namespace droidtail {
namespace {

TEST(NativeFrame, PartsOfEachShape) {
    struct Case {
        const char* message;
        const char* address;  ///< nullptr: not a frame
        const char* path;
        const char* build_id;
        const char* file_name;
    };
    // A refused line has a marker without the rest, a frame number that is not a number, or the
    // form of a Java frame.
    for (const Case& c : std::vector<Case>{
             {"    #00 pc 000000000001a2b4  /data/app/~~x==/com.example-y==/lib/arm64/libnative.so (crash+20) "
              "(BuildId: 2b8fa0)",
              "000000000001a2b4", "/data/app/~~x==/com.example-y==/lib/arm64/libnative.so", "2b8fa0", "libnative.so"},
             {"#01 pc 002f6ca1  /data/app/com.x-1/lib/arm/libgame.so", "002f6ca1",
              "/data/app/com.x-1/lib/arm/libgame.so", "", "libgame.so"},
             // Older Androids wrote no "pc"; an APK holds the library after its '!'.
             {"  #02  0001a2b4  /system/lib/libc.so (abort+10)", "0001a2b4", "/system/lib/libc.so", "", "libc.so"},
             {"#03 pc 0000f00d  /data/app/x/base.apk!lib/arm64-v8a/libfoo.so (offset 0x1000) (BuildId: ab)", "0000f00d",
              "/data/app/x/base.apk!lib/arm64-v8a/libfoo.so", "ab", "libfoo.so"},
             {"#00 pc", nullptr, "", "", ""},
             {"#xx pc 0001  /lib.so", nullptr, "", "", ""},
             {"at a.b.c(SourceFile:3)", nullptr, "", "", ""},
         }) {
        const auto frame = parse_native_frame(c.message);
        // An assertion rather than an expectation: the lines below read the frame and compare with
        // c.address, which is sound only when both are there.
        ASSERT_EQ(frame.has_value(), c.address != nullptr) << c.message;
        // A line rightly refused ends here, before its null address could be compared as a string.
        if (!frame) continue;
        EXPECT_EQ(frame->address, c.address);
        EXPECT_EQ(frame->path, c.path);
        // A frame without a BuildId gives an empty string.
        EXPECT_EQ(frame->build_id, c.build_id);
        // For a library inside an APK this is the name after the last slash, libfoo.so, and not
        // base.apk.
        EXPECT_EQ(frame->file_name(), c.file_name);
    }
}

}  // namespace
}  // namespace droidtail
