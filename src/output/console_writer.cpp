#include "output/console_writer.h"

#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "output/console_width.h"
#include "output/interrupt.h"
#include "utils/sgr.h"

namespace droidtail {

namespace {

/// `text` without its SGR sequences. Every other escape sequence reached the
/// line as visible pictures, so an ESC starts one of these.
std::string_view without_styles(std::string_view text, std::string& plain) {
    if (text.find('\x1b') == std::string_view::npos) return text;
    plain.clear();
    std::size_t kept = 0;
    for_each_sgr(text, [&](std::size_t begin, std::size_t end) {
        plain.append(text, kept, begin - kept);
        kept = end;
    });
    plain.append(text, kept);
    return plain;
}

}  // namespace

ConsoleWriter::ConsoleWriter(int width, bool show_colors, bool links)
    : Writer(width, show_colors, OutputRole::Console), stdout_(STDOUT_FILENO) {
    this->links = links;
    terminal = stdout_is_terminal();
}

void ConsoleWriter::write(std::string_view text) {
    if (!closed_) stdout_.append(show_colors ? text : without_styles(text, plain_));
}

void ConsoleWriter::flush() {
    if (closed_) return;
    report(stdout_.drain());
}

void ConsoleWriter::write_line(std::string_view text) {
    if (closed_) return;
    // Plain means plain: without colours the console gets no escape sequence,
    // not even a message's own (its text stays).
    if (const int error = stdout_.write_through(show_colors ? text : without_styles(text, plain_))) report(error);
}

void ConsoleWriter::write_plain_line(std::string_view text) {
    if (closed_) return;
    if (const int error = stdout_.write_through(text)) report(error);
}

// Out of the line's way: the throws would make every write pay for their set-up.
[[gnu::cold, gnu::noinline]] void ConsoleWriter::report(int error) {
    if (error == EPIPE) throw StdoutClosed();
    if (error == EINTR) throw Interrupted();  // Ctrl-C while the console took nothing
    if (error) throw OutputError(std::string("cannot write to standard output: ") + std::strerror(error));
}

void ConsoleWriter::close() {
    if (closed_) return;
    closed_ = true;
    stdout_.drain();  // whatever fails here has been reported by flush already
}

}  // namespace droidtail
