#pragma once

#include <optional>

namespace droidtail {

/// COLUMNS when it holds a width (a positive int), else none.
std::optional<int> columns_from_environment();

/// `columns` when given, else the terminal's columns on standard output, else 80.
int console_width(std::optional<int> columns);

/// The console width: COLUMNS when it holds a positive whole number, else the
/// terminal's columns on standard output, else 80.
inline int get_console_width() { return console_width(columns_from_environment()); }

/// Whether standard output was a terminal when the process started; when it
/// was not, there is no terminal width to ask for on every line.
bool stdout_is_terminal();

}  // namespace droidtail
