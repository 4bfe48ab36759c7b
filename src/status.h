#pragma once

#include <string_view>

namespace droidtail {

enum class StatusStyle {
    Notice,  ///< bright cyan, standard output (the server-start notice)
    Info,    ///< bright cyan bold, standard output
    Error,   ///< bright red bold, standard error
};

/// Prints one status message and a line end, styled unless `no_color`,
/// straight to its stream: status messages never go through the writers.
void print_status(std::string_view text, StatusStyle style, bool no_color);

/// Writes all of `text` to `fd`, ignoring failures (a reader that went away).
void write_all(int fd, std::string_view text);

}  // namespace droidtail
