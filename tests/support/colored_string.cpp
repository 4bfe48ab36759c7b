/*
 * Renders styled text for tests, one setter call at a time. A setter writes its attribute into the
 * Style it shares with the value it is called on, const or not, and returns a new value rendered
 * from that Style. Calling a.bold() and then a.dim() therefore gives a second result that is both
 * bold and dim, while a itself still shows its first text.
 */
#include "support/colored_string.h"

namespace droidtail::testing {

namespace {

std::string render(std::string_view raw, const Style& style) {
    std::string out;
    append_rendered(out, raw, style);
    return out;
}

}  // namespace

ColoredString::ColoredString(std::string raw) : ColoredString(std::move(raw), std::make_shared<Style>()) {}

// raw_ and style_ must stay declared before rendered_: members are initialised in declaration
// order, and render reads both.
ColoredString::ColoredString(std::string raw, std::shared_ptr<Style> style)
    : raw_(std::move(raw)), style_(std::move(style)), rendered_(render(raw_, *style_)) {}

ColoredString ColoredString::restyled() const { return ColoredString(raw_, style_); }

ColoredString ColoredString::color(const ColorValue& foreground) const {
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

}  // namespace droidtail::testing
