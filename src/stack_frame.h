#pragma once

#include <string_view>

namespace droidtail {

/// What a message is as a stack-trace line.
enum class FrameKind {
    NotAFrame,
    OwnFrame,        ///< code of the application itself: the line to open in the editor
    FrameworkFrame,  ///< code of the platform: the runtime, the framework, system libraries
};

/// Classifies a Java frame ("at pkg.Class.method(File.java:NN)") by its class's
/// namespace and a native frame ("#NN pc ADDR  /path/lib.so (symbol+off)") by
/// its library's place, leading white space allowed. A frame outside the
/// platform's namespaces and partitions is the application's, wherever its
/// package name points: an app's code often lives under another name.
FrameKind classify_frame(std::string_view message);

}  // namespace droidtail
