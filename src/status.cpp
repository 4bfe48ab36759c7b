/*
 * Builds each status message as one complete line, then pushes it to a descriptor with raw writes;
 * a flag that is only ever set sends non-error messages to standard error as well.
 */
#include "status.h"

#include <cerrno>
#include <string>
#include <unistd.h>

#include "utils/colored.h"

namespace droidtail {

void write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // A write may take only part of the text, so the loop goes on with the rest.
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

namespace {
bool status_on_standard_error = false;
}

void send_status_to_standard_error() { status_on_standard_error = true; }

void print_status(std::string_view text, StatusStyle style, bool no_color) {
    std::string line;
    if (no_color) {
        line = text;
    } else if (style == StatusStyle::Error) {
        line = styled(text, Color::BrightRed, true);
    } else {
        line = styled(text, Color::BrightCyan, style == StatusStyle::Info);
    }
    line += '\n';
    write_all(style == StatusStyle::Error || status_on_standard_error ? STDERR_FILENO : STDOUT_FILENO, line);
}

}  // namespace droidtail
