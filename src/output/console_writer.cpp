#include "output/console_writer.h"

#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "output/interrupt.h"

namespace droidtail {

ConsoleWriter::ConsoleWriter(int width, bool show_colors) : Writer(width, show_colors), stdout_(STDOUT_FILENO) {}

void ConsoleWriter::write(std::string_view text) {
    if (!closed_) stdout_.append(text);
}

void ConsoleWriter::flush() {
    if (closed_) return;
    report(stdout_.drain());
}

void ConsoleWriter::write_line(std::string_view text) {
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
