#pragma once

#include <span>
#include <string>
#include <string_view>

namespace droidtail {

/// What a message is as a stack-trace line.
enum class FrameKind {
    NotAFrame,
    OwnFrame,        ///< code of the application itself: the line to open in the editor
    FrameworkFrame,  ///< code of the platform: the runtime, the framework, system libraries
};

/// Classifies a Java frame ("at pkg.Class.method(File.java:NN)") or a Mono one
/// ("at Ns.Type.Method (args) [0x00012] in <…>:0") by its class's namespace and
/// a native frame ("#NN pc ADDR  /path/lib.so (symbol+off)") by its library's
/// place, leading white space allowed. A frame outside the platform's
/// namespaces and partitions is the application's, wherever its package name
/// points: an app's code often lives under another name. A frame under one of
/// `own_packages` (the followed ones) is the application's even in a namespace
/// of the platform (com.google.android.apps.maps).
inline FrameKind classify_frame(std::string_view message, std::span<const std::string> own_packages = {});

/// classify_frame for a message whose first character that is not blank may start a frame.
FrameKind classify_frame_text(std::string_view message, std::span<const std::string> own_packages = {});

inline FrameKind classify_frame(std::string_view message, std::span<const std::string> own_packages) {
    // Nearly every message fails on its first character that is not blank.
    std::size_t first = 0;
    while (first < message.size() && (message[first] == ' ' || message[first] == '\t')) ++first;
    if (first == message.size() || (message[first] != 'a' && message[first] != '#')) return FrameKind::NotAFrame;
    return classify_frame_text(message, own_packages);
}

}  // namespace droidtail
