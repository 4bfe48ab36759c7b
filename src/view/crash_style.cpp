/*
 * Builds the console text that makes crashes stand out: escape sequences around a message, and a
 * marker line ahead of a report. A role is turned into an opening sequence, and an empty one means
 * the message is left as it is. A marker starts from its label in the same way: no label, no
 * marker. The marker is built separately for each writer, since width and colours may differ
 * between them.
 */
#include "view/crash_style.h"

#include <algorithm>

#include "utils/text.h"
#include "view/wrap.h"

namespace droidtail {

namespace {

constexpr std::string_view RESET = "\x1b[0m";
constexpr std::string_view CRASH_HEADER_OPENER = "\x1b[1;91m";   // bold bright red
constexpr std::string_view OWN_FRAME_OPENER = "\x1b[1m";         // bold, in the terminal's own colour
constexpr std::string_view FRAMEWORK_FRAME_OPENER = "\x1b[90m";  // bright black: quieter, still legible
constexpr std::string_view RULE = "\xE2\x94\x81";                // ━
constexpr std::string_view POINTER = "\xE2\x96\xB6 ";            // ▶

}  // namespace

std::string_view emphasis_opener(MessageRole role) {
    switch (role) {
        case MessageRole::CrashHeader: return CRASH_HEADER_OPENER;
        case MessageRole::OwnFrame: return OWN_FRAME_OPENER;
        case MessageRole::FrameworkFrame: return FRAMEWORK_FRAME_OPENER;
        case MessageRole::Plain: break;
    }
    return {};
}

std::string_view crash_label(CrashLine line) {
    switch (line) {
        case CrashLine::JavaCrash: return "JAVA CRASH";
        case CrashLine::FatalSignal: return "NATIVE CRASH";
        case CrashLine::TombstoneStart: return "TOMBSTONE";
        case CrashLine::Anr: return "ANR";
        // The empty label makes crash_marker return nothing, so no blank line is written for other
        // lines.
        default: return {};
    }
}

namespace {

/// An SGR sequence that only resets ("\x1b[m", "\x1b[0m", "\x1b[0;0m").
bool is_plain_reset(std::string_view code) {
    // Drops the two opening bytes and the final letter, so the code must be a whole sequence.
    // "\x1b[0;0m" leaves "0;0" and is a reset; "\x1b[0;1m" leaves a 1 and is not.
    return code.substr(2, code.size() - 3).find_first_not_of("0;") == std::string_view::npos;
}

}  // namespace

bool style_message(std::string_view message, MessageRole role, bool show_colors, std::string& styled) {
    const std::string_view opener = emphasis_opener(role);
    if (!show_colors || opener.empty()) return false;
    styled.clear();
    styled.reserve(message.size() + opener.size() + RESET.size());
    styled += opener;
    // A reset of the message's own colours would end the emphasis with it: it
    // is opened again after each one.
    std::size_t pos = 0;
    for_each_sgr(message, [&](std::size_t begin, std::size_t end) {
        styled.append(message, pos, end - pos);
        if (is_plain_reset(message.substr(begin, end - begin))) styled += opener;
        pos = end;
    });
    // The rest after the last sequence, or the whole message when it has none, as pos is then
    // still 0.
    styled.append(message, pos);
    styled += RESET;
    return true;
}

std::string crash_marker(CrashLine line, int header_width, bool show_colors, std::optional<int> width) {
    const std::string_view label = crash_label(line);
    if (label.empty()) return {};
    std::string text(POINTER);
    text += label;
    // One cell less than the header, because the space after the rule fills the last one.
    int rule_length = header_width - 1;
    std::string_view shown = text;
    if (width && *width > 0) {
        // The rule gives way first: the label names the report.
        const auto label_cells = static_cast<int>(display_width(text));
        // With a header of 40 and a width of 30, "▶ JAVA CRASH" takes 12 cells, so the rule drops
        // from 39 to 17: 17 + 1 + 12 = 30.
        rule_length = std::min(rule_length, *width - label_cells - 1);
        // Every character of a label takes one cell.
        if (label_cells > *width) shown = shown.substr(0, code_point_offset(text, static_cast<std::size_t>(*width)));
    }
    std::string marker;
    // At zero or below, the space goes along with the rule, so the label starts the line.
    if (rule_length > 0) {
        if (show_colors) marker += "\x1b[91m";
        for (int i = 0; i < rule_length; ++i) marker += RULE;
        if (show_colors) marker += RESET;
        marker += ' ';
    }
    if (show_colors) marker += CRASH_HEADER_OPENER;
    marker += shown;
    if (show_colors) marker += RESET;
    marker += '\n';
    return marker;
}

void write_crash_marker(LineOutput& out, CrashLine line, int header_width) {
    for (std::size_t i = 0; i < out.size(); ++i) {
        const Writer& writer = out.writer(i);
        out.buffer(i) += crash_marker(line, header_width, writer.show_colors, writer.width);
    }
}

}  // namespace droidtail
