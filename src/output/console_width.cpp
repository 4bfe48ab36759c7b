/*
 * Settles how many columns console output has. Whether standard output is a terminal is asked
 * once, during static initialisation, but its size is asked on each call that needs it, so a
 * resize is noticed.
 */
#include "output/console_width.h"

#include <sys/ioctl.h>
#include <unistd.h>
#include <charconv>
#include <cstdlib>
#include <string_view>

namespace droidtail {

namespace {

const bool stdout_was_terminal = ::isatty(STDOUT_FILENO) == 1;

}  // namespace

std::optional<int> columns_from_environment() {
    const char* columns = std::getenv("COLUMNS");
    if (!columns || !*columns) return std::nullopt;
    const std::string_view text(columns);
    // Any width the width options take: a positive int (from_chars refuses more).
    int value = 0;
    // The number must use up the text: "80x" and a value too large for an int both give nullopt.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
    return value;
}

int console_width(std::optional<int> columns) {
    if (columns) return *columns;
    if (stdout_was_terminal) {
        // A terminal may report 0 columns, which falls through to 80.
        winsize size{};
        if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    }
    return 80;
}

bool stdout_is_terminal() { return stdout_was_terminal; }

}  // namespace droidtail
