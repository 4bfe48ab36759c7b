#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace droidtail {

/// The sixteen SGR colours; the value is the foreground parameter, +10 the background.
enum class Color : int {
    Black = 30,
    Red = 31,
    Green = 32,
    Yellow = 33,
    Blue = 34,
    Magenta = 35,
    Cyan = 36,
    White = 37,
    BrightBlack = 90,
    BrightRed = 91,
    BrightGreen = 92,
    BrightYellow = 93,
    BrightBlue = 94,
    BrightMagenta = 95,
    BrightCyan = 96,
    BrightWhite = 97,
};

/// A colour as a style holds it: a named member or a true-colour text "2;r;g;b".
using ColorValue = std::variant<Color, std::string>;

/// The true-colour text "2;{red};{green};{blue}" (no range check).
std::string true_color(int red, int green, int blue);

struct Style {
    std::optional<ColorValue> foreground;
    std::optional<ColorValue> background;
    bool bold = false;
    bool dim = false;
    bool italic = false;
    bool underline = false;
    bool blink = false;
    bool reversed = false;
    bool strikethrough = false;
};

/// Appends `raw` rendered with `style`: one SGR sequence, the text and a reset,
/// or the bare text when the style sets nothing.
void append_rendered(std::string& out, std::string_view raw, const Style& style);

/// The text styled with a foreground colour, and bold when asked (status messages, marks).
std::string styled(std::string_view text, Color foreground, bool bold = false);

}  // namespace droidtail
