#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "byte_source.h"

namespace droidtail {

enum class LineEnds {
    Lf,   ///< a line ends at LF only (a CR inside stays)
    Any,  ///< LF, CR LF or a lone CR
};

/// Reads lines of bytes from a byte source; from a file descriptor it waits
/// beside the interrupt so that Ctrl-C ends a blocking read at once (throws Interrupted).
class LineReader {
public:
    LineReader(int fd, LineEnds ends);
    LineReader(std::unique_ptr<ByteSource> source, LineEnds ends);

    /// The next line without its end into `line`; false at end of input.
    bool read_line(std::string& line);
    /// The same without a copy: `line` views the reader's buffer until the next read.
    bool read_line(std::string_view& line);

    /// A run of bytes without a line end longer than this is handed out in pieces,
    /// cut between code points, so memory stays bounded.
    static constexpr std::size_t MAX_LINE_BYTES = 16u << 20;

private:
    bool fill();
    /// The first line end in [from, to), or `to` when there is none.
    const char* find_line_end(const char* from, const char* to) const;

    std::unique_ptr<ByteSource> source_;
    LineEnds ends_;
    std::vector<char> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool eof_ = false;
    bool skip_lf_ = false;  // the last line ended at a CR: an LF right after it belongs to it
};

}  // namespace droidtail
