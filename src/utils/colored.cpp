/*
 * Turns a Style into an SGR escape sequence wrapped around text. The flags and both colours are
 * gathered into one ';'-joined parameter list, written once before the text and undone by a full
 * reset after it.
 */
#include "utils/colored.h"

namespace droidtail {

std::string true_color(int red, int green, int blue) {
    return "2;" + std::to_string(red) + ";" + std::to_string(green) + ";" + std::to_string(blue);
}

namespace {

// The offset only reaches the named members: BrightBlue (94) with 10 gives 104. A string gets the
// prefix instead, so "2;255;128;0" becomes "38;2;255;128;0".
void append_color(std::string& params, const ColorValue& color, int member_offset, const char* true_prefix) {
    if (!params.empty()) params += ';';
    if (const auto* member = std::get_if<Color>(&color)) {
        params += std::to_string(static_cast<int>(*member) + member_offset);
    } else {
        params += true_prefix;
        params += std::get<std::string>(color);
    }
}

}  // namespace

void append_rendered(std::string& out, std::string_view raw, const Style& style) {
    std::string params;
    const std::pair<bool, char> flags[] = {
        {style.bold, '1'},  {style.dim, '2'},      {style.italic, '3'},        {style.underline, '4'},
        {style.blink, '5'}, {style.reversed, '7'}, {style.strikethrough, '9'},
    };
    for (const auto& [set, param] : flags) {
        if (!set) continue;
        if (!params.empty()) params += ';';
        params += param;
    }
    if (style.foreground) append_color(params, *style.foreground, 0, "38;");
    if (style.background) append_color(params, *style.background, 10, "48;");
    // No parameters means no reset either, so text without a style goes out byte for byte.
    if (params.empty()) {
        out += raw;
        return;
    }
    out += "\x1b[";
    out += params;
    out += 'm';
    out += raw;
    out += "\x1b[0m";
}

std::string styled(std::string_view text, Color foreground, bool bold) {
    Style style;
    style.foreground.emplace(std::in_place_type<Color>, foreground);
    style.bold = bold;
    std::string out;
    append_rendered(out, text, style);
    return out;
}

}  // namespace droidtail
