#include "follow/stack_frame.h"

#include <array>

#include "utils/frame_text.h"

namespace droidtail {

namespace {

// The namespaces of the platform's Java code.
constexpr std::array<std::string_view, 11> FRAMEWORK_NAMESPACES = {
    "java.",    "javax.", "android.",     "androidx.",           "dalvik.", "libcore.", "kotlin.",
    "kotlinx.", "sun.",   "com.android.", "com.google.android.",
};

// The partitions of the device's image: an application cannot put a library
// there, so a frame in one is never its own code (a GPU driver under /vendor/,
// say, often holds the crashing frame of a game).
constexpr std::array<std::string_view, 6> PLATFORM_PARTITIONS = {
    "/system/", "/apex/", "/vendor/", "/odm/", "/product/", "/system_ext/",
};

// The namespaces of the .NET runtime and its Android bindings, in a Mono frame.
constexpr std::array<std::string_view, 6> MONO_FRAMEWORK_NAMESPACES = {
    "System.", "Mono.", "Android.", "Java.", "Xamarin.", "Microsoft.",
};

/// Whether `call` is in the namespace of one of `packages`.
bool is_under_any(std::string_view call, std::span<const std::string> packages) {
    for (const std::string& package : packages) {
        if (call.size() > package.size() && call[package.size()] == '.' && call.starts_with(package)) return true;
    }
    return false;
}

template <std::size_t N>
bool starts_with_any(std::string_view text, const std::array<std::string_view, N>& prefixes) {
    if (text.size() < 2) return false;
    for (const std::string_view prefix : prefixes) {
        // Two bytes first: most prefixes differ there, and a frame is tested against each.
        if (prefix[0] == text[0] && prefix[1] == text[1] && text.starts_with(prefix)) return true;
    }
    return false;
}

}  // namespace

FrameKind classify_frame_text(std::string_view message, std::span<const std::string> own_packages) {
    if (const std::string_view call = java_frame_call(message); !call.empty()) {
        if (is_under_any(call, own_packages)) return FrameKind::OwnFrame;
        return starts_with_any(call, FRAMEWORK_NAMESPACES) ? FrameKind::FrameworkFrame : FrameKind::OwnFrame;
    }
    if (const std::string_view method = mono_frame_method(message); !method.empty()) {
        if (is_under_any(method, own_packages)) return FrameKind::OwnFrame;
        return starts_with_any(method, MONO_FRAMEWORK_NAMESPACES) ? FrameKind::FrameworkFrame : FrameKind::OwnFrame;
    }
    // A stack dump's lines ("#00  ADDR  VALUE  [anon:…]") look like frames without "pc": they are not.
    if (const auto native = parse_native_frame(message); native && native->pc_word) {
        return starts_with_any(native->path, PLATFORM_PARTITIONS) ? FrameKind::FrameworkFrame : FrameKind::OwnFrame;
    }
    return FrameKind::NotAFrame;
}

}  // namespace droidtail
