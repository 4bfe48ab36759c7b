/*
 * Turns text and a Style into terminal escape sequences: the attributes and colours that are set
 * become one semicolon-separated parameter list in front of the raw text. ColoredString keeps its
 * rendered result beside a Style that the setters change in place and share along a chain, while
 * styled builds a temporary Style for one call.
 */
#include "utils/colored.h"

namespace droidtail {

std::string true_color(int red, int green, int blue) {
    return "2;" + std::to_string(red) + ";" + std::to_string(green) + ";" + std::to_string(blue);
}

namespace {

// A named colour is its number plus `member_offset`, so BrightRed as a background gives 91 + 10 =
// 101; a true-colour text gets the prefix instead, "2;1;2;3" becoming "38;2;1;2;3" as a
// foreground.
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
    if (params.empty()) {
        out += raw;
        return;
    }
    out += "\x1b[";
    out += params;
    out += 'm';
    out += raw;
    // The reset turns off every attribute, including any that was active before this text.
    out += "\x1b[0m";
}

namespace {

std::string render(const std::string& raw, const Style& style) {
    std::string out;
    append_rendered(out, raw, style);
    return out;
}

}  // namespace

ColoredString::ColoredString(std::string raw) : ColoredString(std::move(raw), std::make_shared<Style>()) {}

// Rendering reads the members, as the parameters are already moved from; this relies on
// `rendered_` being declared after `raw_` and `style_`.
ColoredString::ColoredString(std::string raw, std::shared_ptr<Style> style)
    : raw_(std::move(raw)), style_(std::move(style)), rendered_(render(raw_, *style_)) {}

ColoredString ColoredString::restyled() const { return ColoredString(raw_, style_); }

ColoredString ColoredString::color(const ColorValue& foreground) const {
    // Const covers only the pointer: the shared Style changes for the source value too, so after
    // a.bold(), a.color(c) is bold as well, while a's own rendered text stays as it was.
    style_->foreground = foreground;
    return restyled();
}

ColoredString ColoredString::on_color(const ColorValue& background) const {
    style_->background = background;
    return restyled();
}

ColoredString ColoredString::bold() const {
    style_->bold = true;
    return restyled();
}
ColoredString ColoredString::dim() const {
    style_->dim = true;
    return restyled();
}
ColoredString ColoredString::italic() const {
    style_->italic = true;
    return restyled();
}
ColoredString ColoredString::underline() const {
    style_->underline = true;
    return restyled();
}
ColoredString ColoredString::blink() const {
    style_->blink = true;
    return restyled();
}
ColoredString ColoredString::reversed() const {
    style_->reversed = true;
    return restyled();
}
ColoredString ColoredString::strikethrough() const {
    style_->strikethrough = true;
    return restyled();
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
