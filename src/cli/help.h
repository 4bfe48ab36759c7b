#pragma once

#include <string>
#include <vector>

namespace droidtail {

/// What a piece of a help text is, which decides its style.
enum class HelpRole {
    Text,    ///< the written help text, in the terminal's own colour
    Mark,    ///< an inserted mark such as "[default: False]"
    Syntax,  ///< a name of the command line quoted inside a help text
};

struct HelpPiece {
    std::string text;  ///< may hold "\n": the help keeps its written line breaks
    HelpRole role = HelpRole::Text;
};

/// One entry of the help: an option, or the positional name when `long_flag`
/// does not start with "--".
struct HelpEntry {
    std::string short_flag;  ///< "-s"; empty for an option with a long flag only
    std::string long_flag;   ///< "--serial", or the positional name "package(s)"
    std::string metavar;     ///< "DEVICE_SERIAL"; empty when the option takes no value
    std::vector<HelpPiece> help;
};

struct HelpGroup {
    std::string title;
    std::vector<HelpEntry> entries;
};

struct HelpScreen {
    std::string prog;
    std::vector<std::string> description;  ///< lines under the usage
    std::vector<HelpGroup> groups;
};

/// The usage line(s), ending in a line break: the program name, every option in
/// order, then the positional names; wrapped to stay within 80 columns.
std::string format_usage(const HelpScreen& screen, bool colored);

/// The whole help screen: usage, description and every group with its entries.
std::string format_help(const HelpScreen& screen, bool colored);

}  // namespace droidtail
