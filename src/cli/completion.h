#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"

namespace droidtail {

/// The shells that completion scripts are made for, in the order the error names them.
inline constexpr std::string_view COMPLETION_SHELLS[] = {"bash", "zsh", "fish"};

/// The completion script for the command `prog` in `shell` (one of COMPLETION_SHELLS),
/// made from `options` alone; absent for any other shell. An option's value completes
/// by its metavar: LEVEL the levels, DEVICE_SERIAL the attached devices, a name with
/// FILE or PATH in it files; other values are the user's own. An option without a
/// letter for its short flag is offered in its long form only.
std::optional<std::string> completion_script(std::string_view shell, const std::string& prog,
                                             const std::vector<CliOption>& options);

/// The same for the command line's own option table.
std::optional<std::string> completion_script(std::string_view shell, const std::string& prog);

/// The hidden `--completion=SHELL`, given as the only word: the script on standard
/// output, or a command-line error for a shell we have no script for. Absent when
/// `words` are any other command line. The build makes the installed scripts with it.
std::optional<CliExit> completion_request(const std::vector<std::string>& words, const std::string& prog);

}  // namespace droidtail
