#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "utils/colored.h"

namespace droidtail::testing {

/// Immutable styled text, for tests that name a style by its setters. Setters share one Style with the value they
/// derive from, so a chain accumulates; the rendered text is fixed when a value is made.
class ColoredString {
public:
    explicit ColoredString(std::string raw = {});

    ColoredString color(const ColorValue& foreground) const;
    ColoredString on_color(const ColorValue& background) const;
    ColoredString bold() const;
    ColoredString dim() const;
    ColoredString italic() const;
    ColoredString underline() const;
    ColoredString blink() const;
    ColoredString reversed() const;
    ColoredString strikethrough() const;

    const std::string& raw() const { return raw_; }
    /// The raw text inside the style's SGR sequence and a reset (or bare, unstyled).
    const std::string& str() const { return rendered_; }
    operator std::string_view() const { return rendered_; }

private:
    ColoredString(std::string raw, std::shared_ptr<Style> style);
    ColoredString restyled() const;

    std::string raw_;
    std::shared_ptr<Style> style_;
    std::string rendered_;
};

}  // namespace droidtail::testing
