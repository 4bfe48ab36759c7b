#pragma once

#include <span>
#include <string>
#include <string_view>

namespace droidtail {

/// The place a frame names, as a crash's place is told: "Class.method
/// (File.kt:12)" for a Java frame (its class without its package), "libapp.so
/// render (render.c:88)" for a native one, from the first of `symbolized` (its
/// lines from --symbols) where it has them. Empty for what is no frame.
std::string frame_place(std::string_view frame, std::span<const std::string> symbolized = {});

/// Follows the lines of one crash report and keeps its place: the first frame
/// of the app's own code (as retraced or symbolized, where it is), else the first frame.
class CrashPlace {
public:
    /// Takes a line of the report: `message` as logged, `decoded` its lines
    /// shown in its place (empty when none).
    void feed(std::string_view message, std::span<const std::string> decoded);
    /// Whether the app's own frame has been found: later lines change nothing.
    bool settled() const { return own_; }
    const std::string& place() const { return place_; }

private:
    std::string place_;
    bool own_ = false;
};

}  // namespace droidtail
