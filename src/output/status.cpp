#include "output/status.h"

#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <string>

#include "output/writer.h"
#include "utils/colored.h"
#include "utils/text.h"

namespace droidtail {

void write_all(int fd, std::string_view text) { write_fully(fd, text); }

ExitStatus write_exit_texts(std::string_view stdout_text, std::string_view stderr_text, ExitStatus status,
                            std::string_view program, int out_fd, int err_fd) {
    const int error = write_fully(out_fd, stdout_text);
    write_fully(err_fd, stderr_text);
    if (error == 0 || error == EPIPE) return status;
    // A help or version that never reached its file is not a success (a full disk).
    write_fully(err_fd, std::string(program) + ": write error: " + std::strerror(error) + "\n");
    return status == ExitStatus::Success ? ExitStatus::Failure : status;
}

std::string visible_outside_text(std::string_view text) {
    // Bytes that are not UTF-8 could still read as controls to a terminal that is not in UTF-8.
    std::string decoded;
    text = decode_utf8_view(text, decoded);
    std::string visible;
    visible.reserve(text.size());
    while (true) {
        const std::size_t end = text.find('\n');
        // A status line is styled as a whole: a colour of its own would bleed past it.
        append_visible_controls(visible, text.substr(0, end), false);
        if (end == std::string_view::npos) return visible;
        visible += '\n';
        text.remove_prefix(end + 1);
    }
}

namespace {
bool status_on_standard_error = false;
// One full-screen view a process, on the main thread.
std::function<void(std::string_view, StatusStyle)> status_diversion;
}  // namespace

StatusDiversion::StatusDiversion(std::function<void(std::string_view text, StatusStyle style)> show) {
    status_diversion = std::move(show);
}

StatusDiversion::~StatusDiversion() { status_diversion = nullptr; }

void send_status_to_standard_error() { status_on_standard_error = true; }

std::string status_line(std::string_view text, StatusStyle style, bool no_color) {
    std::string line;
    if (no_color) {
        line = text;
    } else if (style == StatusStyle::Error) {
        line = styled(text, Color::BrightRed, true);
    } else {
        line = styled(text, Color::BrightCyan, style == StatusStyle::Info);
    }
    line += '\n';
    return line;
}

void print_status(std::string_view text, StatusStyle style, bool no_color) {
    if (status_diversion) {
        status_diversion(text, style);
        return;
    }
    const bool to_error = style == StatusStyle::Error || style == StatusStyle::Note || status_on_standard_error;
    write_all(to_error ? STDERR_FILENO : STDOUT_FILENO, status_line(text, style, no_color));
}

}  // namespace droidtail
