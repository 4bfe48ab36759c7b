#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "follow/crash.h"
#include "follow/stack_frame.h"
#include "view/line_output.h"

namespace droidtail {

/// How a message is emphasised on the console.
enum class MessageRole { Plain, CrashHeader, OwnFrame, FrameworkFrame };

/// The role of a record's message, given its crash header (found once per
/// record with find_crash_header): a header first, else its kind of frame
/// (a frame under one of `own_packages` is the app's own).
inline MessageRole message_role(const CrashHeader& header, std::string_view message,
                                std::span<const std::string> own_packages = {}) {
    if (header) return MessageRole::CrashHeader;
    switch (classify_frame(message, own_packages)) {
        case FrameKind::OwnFrame: return MessageRole::OwnFrame;
        case FrameKind::FrameworkFrame: return MessageRole::FrameworkFrame;
        case FrameKind::NotAFrame: break;
    }
    return MessageRole::Plain;
}

/// The name a crash marker gives a line that opens a report ("JAVA CRASH"); empty for another line.
std::string_view crash_label(CrashLine line);

/// The SGR sequence that opens the emphasis of `role` on the console (empty for Plain).
std::string_view emphasis_opener(MessageRole role);

/// Whether `role` styles its message: then `styled` (which must not hold
/// `message`) is filled with it. Without colours every message stays raw.
bool style_message(std::string_view message, MessageRole role, bool show_colors, std::string& styled);

/// The line written before a line that opens a crash report (opens_crash): a
/// rule across the header, one character short of it, then a label in the
/// message's column, and a newline. Raw text without colours. For a writer of
/// `width` cells (absent or not above 0: no limit) the rule is shortened to fit,
/// down to none, and then the label is cut.
std::string crash_marker(CrashLine line, int header_width, bool show_colors, std::optional<int> width = std::nullopt);

/// The crash marker of `line` for each writer of `out`, at its width and with its colours.
void write_crash_marker(LineOutput& out, CrashLine line, int header_width);

}  // namespace droidtail
