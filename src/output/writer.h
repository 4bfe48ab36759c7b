#pragma once

#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace droidtail {

/// A write or flush of an output stream failed; what() says which and why.
class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The reader of standard output went away (EPIPE): the run ends quietly.
class StdoutClosed : public std::runtime_error {
public:
    StdoutClosed() : std::runtime_error("standard output closed") {}
};

/// What an output is to the run: each view finds the outputs it draws to by role.
enum class OutputRole {
    Console,  ///< standard output
    File,     ///< -o
    Page,     ///< an HTML page of the run
    Screen,   ///< the full-screen view
};

/// An output destination of rendered lines, with what it can show: every
/// drawing choice reads the writer it draws to.
class Writer {
public:
    Writer(std::optional<int> width, bool show_colors, OutputRole role = OutputRole::Console)
        : width(width), show_colors(show_colors), banner_colors(show_colors), role(role) {}
    virtual ~Writer() = default;

    virtual void write(std::string_view) {}
    virtual void flush() {}
    /// A whole rendered line, then a flush; a writer may hand it on without a copy.
    virtual void write_line(std::string_view text) {
        write(text);
        flush();
    }
    /// write_line for a line known to hold no escape sequence.
    virtual void write_plain_line(std::string_view text) { write_line(text); }
    virtual void close() {}

    /// Columns available for wrapping; absent or 0: never wrapped.
    std::optional<int> width;
    /// Columns, badges, crash marks and messages styled.
    bool show_colors;
    /// The banners of starts and deaths in colour: -N decides for every output
    /// alike, so a file keeps them as the console shows them.
    bool banner_colors;
    /// Whether frames are hyperlinked here: a console that is a colour terminal, with --source-root.
    bool links = false;
    /// A terminal: its width may change while the log runs.
    bool terminal = false;
    OutputRole role;
};

using Writers = std::vector<std::unique_ptr<Writer>>;

/// Runs `call(i)` for each i below `count`, every one of them even when the
/// console's reader has gone away: the line it could not take still belongs
/// in the file. The first StdoutClosed is rethrown once all have run.
template <typename Call>
void call_each_to_the_end(std::size_t count, Call call) {
    std::exception_ptr closed;
    for (std::size_t i = 0; i < count; ++i) {
        try {
            call(i);
        } catch (const StdoutClosed&) {
            if (!closed) closed = std::current_exception();
        }
    }
    if (closed) std::rethrow_exception(closed);
}

/// Writes all of `text` to `fd`; returns 0, the errno of a failure, or EINTR
/// when Ctrl-C came while the descriptor took no more (a reader that does not
/// read, a stopped terminal): after an interrupt it waits for room only briefly.
int write_fully(int fd, std::string_view text);

/// Holds written text until flush, then hands it to a file descriptor in as few
/// write calls as the kernel allows (one, for a line).
class FdBuffer {
public:
    explicit FdBuffer(int fd) : fd_(fd) {}
    void append(std::string_view text) { pending_ += text; }
    /// Writes everything pending (dropped whatever happens); returns what write_fully does.
    int drain();
    /// Writes `text` after anything pending, straight from the caller's memory
    /// when nothing is; returns what write_fully does.
    int write_through(std::string_view text) {
        // Inline: the console takes every line this way.
        if (pending_.empty()) return write_fully(fd_, text);
        append(text);
        return drain();
    }
    int fd() const { return fd_; }

private:
    int fd_;
    std::string pending_;
};

}  // namespace droidtail
