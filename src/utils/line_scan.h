#pragma once

#include <cstddef>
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

/// How many bytes after those given to scan_to_line_end it may read.
inline constexpr std::size_t LINE_SCAN_PADDING = 64;

/// How many of `bytes` come before the first line end (LF, and CR too when
/// `cr_ends_line`), `bytes.size()` when they hold none; `facts` are those of
/// these bytes, exact (not only "maybe"). One pass finds both, reading whole
/// blocks past the end of `bytes`: the byte right after them must be an LF, and
/// LINE_SCAN_PADDING bytes from there on must be readable.
/// Thirty-two bytes a step where the processor has AVX2, else sixteen.
std::size_t scan_to_line_end(std::string_view bytes, bool cr_ends_line, LineFacts& facts);

/// The two forms of scan_to_line_end, each tested on its own: sixteen bytes a
/// step (SSE2, or a byte at a time without it) and thirty-two (AVX2, only
/// where wide_line_scan_runs_here()).
std::size_t scan_to_line_end_narrow(std::string_view bytes, bool cr_ends_line, LineFacts& facts);
std::size_t scan_to_line_end_wide(std::string_view bytes, bool cr_ends_line, LineFacts& facts);
bool wide_line_scan_runs_here();

}  // namespace droidtail
