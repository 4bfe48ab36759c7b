/*
 * Reduces a crash report to one short text saying where it happened. Report lines go to feed one
 * at a time; it classifies them and has frame_place build the text, trying the Java form first and
 * then the native one. The first frame of any kind fills the place, and the first frame of the
 * app's own code replaces it and settles it, after which feed returns at once.
 */
#include "view/crash_place.h"

#include "follow/stack_frame.h"
#include "utils/frame_text.h"

namespace droidtail {

namespace {

std::string_view last_part(std::string_view text, char separator) {
    const std::size_t cut = text.rfind(separator);
    return cut == std::string_view::npos ? text : text.substr(cut + 1);
}

/// " (FILE:LINE)", or " (FILE)" when the line is not known.
std::string where(std::string_view file, std::optional<std::int32_t> line) {
    std::string text = " (";
    text += file;
    // A line number that is absent, zero or negative leaves only the file.
    if (line && *line > 0) text += ':' + std::to_string(*line);
    text += ')';
    return text;
}

}  // namespace

std::string frame_place(std::string_view frame, std::span<const std::string> symbolized) {
    if (const auto java = parse_java_frame(frame)) {
        std::string place(last_part(java->class_name, '.'));
        place += '.';
        place += java->method;
        return place + where(java->file, java->line);
    }
    const auto native = parse_native_frame(frame);
    if (!native) return {};
    std::string place(native->file_name());
    for (const std::string& line : symbolized) {
        // Lines that do not parse are passed over; the first that does wins over the frame's own
        // symbol.
        if (const auto function = parse_symbolized_line(line)) {
            return place + "  " + std::string(function->function) +
                   where(last_part(function->file, '/'), function->line);
        }
    }
    if (!native->symbol.empty()) place += "  " + std::string(native->symbol);
    return place;
}

void CrashPlace::feed(std::string_view message, std::span<const std::string> decoded) {
    if (own_) return;
    // A native frame's decoded lines are the frame itself and then its symbolized lines;
    // a Java frame's are the retraced frames, innermost first.
    const bool symbolized = !decoded.empty() && decoded.front() == message;
    const auto consider = [&](std::string_view frame, std::span<const std::string> lines) {
        const FrameKind kind = classify_frame(frame);
        if (kind == FrameKind::NotAFrame) return false;
        // An own frame overwrites a framework frame kept earlier; a later framework frame cannot
        // overwrite anything.
        if (kind == FrameKind::OwnFrame || place_.empty()) place_ = frame_place(frame, lines);
        own_ = kind == FrameKind::OwnFrame;
        return own_;
    };
    if (decoded.empty() || symbolized) {
        // The front line repeats the message, so only the lines after it are passed as symbolized.
        consider(message, symbolized ? decoded.subspan(1) : decoded);
        return;
    }
    for (const std::string& line : decoded) {
        if (consider(line, {})) return;
    }
}

}  // namespace droidtail
