#pragma once

#include <string_view>

namespace droidtail {

/// What one pass over a line's bytes tells the stages, so that each can skip a
/// pass of its own on the common line. Every fact errs on the side of "maybe".
struct LineFacts {
    /// Every byte is printable ASCII (0x20 to 0x7E): valid UTF-8, no control
    /// character, no escape sequence, no tab, one cell a character.
    bool plain = false;
    /// The line holds "St" (a process start needs "Start proc ").
    bool may_start = true;
    /// The line holds "Ge" (the tag-property noise holds "nativeGetEnabledTags").
    bool may_hold_native_tags = true;
};

/// The facts of `line`, sixteen bytes at a time.
LineFacts scan_line(std::string_view line);

}  // namespace droidtail
