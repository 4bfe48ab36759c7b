/*
 * Takes every word as a package and leaves the other settings at their defaults; command-line
 * errors carry status 2.
 */
#include "model/cli_args.h"

namespace droidtail {

CliExit command_line_error(const std::string& message) {
    return CliExit{2, "", "droidtail: error: " + message + "\n"};
}

std::variant<CliArgs, CliExit> parse_args(const std::vector<std::string>& words) {
    CliArgs args;
    args.package = words;
    return args;
}

}  // namespace droidtail
