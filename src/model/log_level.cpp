/*
 * Converts levels to and from their letters and looks up badge colours, using tables indexed by
 * the enumerator's value minus one.
 */
#include "model/log_level.h"

#include <stdexcept>
#include <string>

namespace droidtail {

LogLevel log_level_from_str(std::string_view text) {
    if (text.size() == 1) {
        if (auto level = log_level_from_letter(text[0])) return *level;
    }
    throw std::invalid_argument("Invalid log level '" + std::string(text) + "'");
}

std::string log_level_letters(std::string_view separator) {
    std::string letters;
    // Walks the enumerators as integers, so their values must stay contiguous from Verbose to
    // Fatal.
    for (int value = static_cast<int>(LogLevel::Verbose); value <= static_cast<int>(LogLevel::Fatal); ++value) {
        if (!letters.empty()) letters += separator;
        letters += log_level_letter(static_cast<LogLevel>(value));
    }
    return letters;
}

char log_level_letter(LogLevel level) {
    static constexpr char letters[] = {'V', 'D', 'I', 'W', 'E', 'F'};
    // Levels start at 1 and the table at 0: Warn is 4 and reads letters[3], 'W'.
    return letters[static_cast<int>(level) - 1];
}

const ColorValue& log_level_badge_color(LogLevel level) {
    static const ColorValue colors[] = {
        Color::BrightCyan,
        Color::BrightBlue,
        Color::BrightGreen,
        Color::BrightYellow,
        ColorValue(true_color(250, 65, 25)),
        Color::BrightRed,
    };
    return colors[static_cast<int>(level) - 1];
}

}  // namespace droidtail
