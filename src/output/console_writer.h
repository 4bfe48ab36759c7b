#pragma once

#include <string>

#include "output/writer.h"

namespace droidtail {

/// Writes UTF-8 to standard output, which it never closes. Without colours it
/// drops every SGR sequence, a message's own too: plain output is plain.
class ConsoleWriter : public Writer {
public:
    /// `links`: OSC 8 hyperlinks may be drawn.
    ConsoleWriter(int width, bool show_colors, bool links = false);
    void write(std::string_view text) override;
    void flush() override;
    void write_line(std::string_view text) override;
    void write_plain_line(std::string_view text) override;
    void close() override;

private:
    /// Turns what a write returned into the run's end: quietly for a reader gone, else an error.
    void report(int error);

    FdBuffer stdout_;
    std::string plain_;  ///< a line without its SGR sequences
    bool closed_ = false;
};

}  // namespace droidtail
