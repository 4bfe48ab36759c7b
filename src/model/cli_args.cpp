#include "model/cli_args.h"

namespace droidtail {

std::variant<CliArgs, CliExit> parse_args(const std::vector<std::string>& words) {
    CliArgs args;
    args.package = words;
    return args;
}

}  // namespace droidtail
