#include "follow/stack_frame.h"

#include <array>
#include <cstring>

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

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && (is_blank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
    return text;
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

/// Whether `text` holds `a` or `b`: a byte search for each, many bytes a step
/// (find_first_of searches the set once per character; a byte loop is no faster).
bool holds_either(std::string_view text, char a, char b) {
    return std::memchr(text.data(), a, text.size()) != nullptr || std::memchr(text.data(), b, text.size()) != nullptr;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

/// "at NAME(WHERE)": a NAME without white space holding a dot (class and
/// method), a WHERE without parentheses, nothing after it.
FrameKind classify_java(std::string_view frame) {
    const std::string_view call = frame.substr(3);
    const std::size_t open = call.find('(');
    if (open == std::string_view::npos || open == 0 || call.back() != ')') return FrameKind::NotAFrame;
    const std::string_view name = call.substr(0, open);
    const std::string_view where = call.substr(open + 1, call.size() - open - 2);
    if (holds_either(name, ' ', '\t') || name.find('.') == std::string_view::npos || holds_either(where, '(', ')')) {
        return FrameKind::NotAFrame;
    }
    return starts_with_any(name, FRAMEWORK_NAMESPACES) ? FrameKind::FrameworkFrame : FrameKind::OwnFrame;
}

/// "#NN pc ADDR  MAPPING …", by the mapping's place.
FrameKind classify_native(std::string_view frame) {
    std::size_t pos = 1;
    const auto skip = [&](auto wanted) {
        const std::size_t from = pos;
        while (pos < frame.size() && wanted(frame[pos])) ++pos;
        return pos > from;
    };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (!skip(digit) || !skip(is_blank) || frame.compare(pos, 2, "pc") != 0) return FrameKind::NotAFrame;
    pos += 2;
    if (!skip(is_blank) || !skip(is_hex) || !skip(is_blank)) return FrameKind::NotAFrame;
    const std::string_view mapping = frame.substr(pos);
    return starts_with_any(mapping, PLATFORM_PARTITIONS) ? FrameKind::FrameworkFrame : FrameKind::OwnFrame;
}

}  // namespace

FrameKind classify_frame_text(std::string_view message) {
    const std::string_view frame = trim_blanks(message);
    if (frame.starts_with("at ")) return classify_java(frame);
    if (frame.size() > 1 && frame.front() == '#') return classify_native(frame);
    return FrameKind::NotAFrame;
}

}  // namespace droidtail
