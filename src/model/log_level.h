#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "utils/colored.h"

namespace droidtail {

enum class LogLevel : int { Verbose = 1, Debug = 2, Info = 3, Warn = 4, Error = 5, Fatal = 6 };

/// "V", "D", "I", "W", "E", "F"; anything else throws std::invalid_argument
/// with "Invalid log level '{text}'". No case folding.
LogLevel log_level_from_str(std::string_view text);

/// The level of a log line's letter; nullopt for a letter that is none of the six.
inline std::optional<LogLevel> log_level_from_letter(char letter) {
    switch (letter) {
        case 'V': return LogLevel::Verbose;
        case 'D': return LogLevel::Debug;
        case 'I': return LogLevel::Info;
        case 'W': return LogLevel::Warn;
        case 'E': return LogLevel::Error;
        case 'F': return LogLevel::Fatal;
        default: return std::nullopt;
    }
}

/// The text form: the first letter of the name.
char log_level_letter(LogLevel level);

/// The letters of every level, in level order, `separator` between them ("V, D, I, W, E, F").
std::string log_level_letters(std::string_view separator);

/// The badge background of a level (a true colour for Error).
const ColorValue& log_level_badge_color(LogLevel level);

}  // namespace droidtail
