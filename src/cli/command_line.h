#pragma once

#include <string>
#include <variant>
#include <vector>

#include "model/cli_args.h"
#include "model/exit_status.h"

namespace droidtail {

struct Metadata;

/// How the command line ends the process instead of running it: help, version,
/// a command-line error or unusable metadata, with what to print and the status.
struct CliExit {
    ExitStatus status = ExitStatus::Success;
    std::string stdout_text;
    std::string stderr_text;

    bool operator==(const CliExit&) const = default;
};

/// The usage line and "{prog}: error: {message}" on standard error, status Usage;
/// the message's controls are made visible, since it echoes what the user gave.
CliExit command_line_error(const std::string& message);

/// Parses the argument words (without the program path) into the options record,
/// or says how the process ends (help, version, errors, unusable metadata).
/// Package names may stand anywhere among the options; after "--" every word is one.
/// The help is coloured when standard output is a terminal.
std::variant<CliArgs, CliExit> parse_args(const std::vector<std::string>& words);

/// The same with the metadata already read and the help's colouring decided.
std::variant<CliArgs, CliExit> parse_args(const std::vector<std::string>& words, const Metadata& metadata,
                                          bool colored_help);

/// The help screen as -h prints it.
std::string format_cli_help(const Metadata& metadata, bool colored);

/// One option of the command line, for what is made from the option table
/// besides the parser and the help (the shell completions).
struct CliOption {
    char short_flag;
    std::string long_flag;  ///< without the leading "--"
    std::string metavar;    ///< empty for a switch or an action
    std::string summary;    ///< the first line of its help text, without the default mark
};

/// Every option in the order that the help shows them.
std::vector<CliOption> cli_options();

}  // namespace droidtail
