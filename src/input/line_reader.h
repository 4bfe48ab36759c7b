#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "input/byte_source.h"
#include "utils/line_scan.h"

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
    /// The same without a copy: `line` views the reader's buffer until the read
    /// after the next one (the line before the last one read stays where it is).
    bool read_line(std::string_view& line) {
        if (!skip_lf_) {
            // An empty line takes no scan: runs of them cost a few steps a byte.
            if (buffer_[begin_] == '\n' && begin_ != end_) {
                facts_ = LineFacts{true, false, false};
                line = std::string_view(buffer_.data() + begin_, 0);
                ++begin_;
                return true;
            }
            // The common line: whole in the buffer, found and scanned in one pass.
            const std::size_t length = scan_to_line_end(line_at(begin_), ends_ == LineEnds::Any, facts_);
            if (begin_ + length != end_ && length <= MAX_LINE_BYTES) {
                hand_out(line, length);
                return true;
            }
        }
        return read_line_across_reads(line);
    }
    /// Whether the buffer holds the next line whole: read_line returns it without reading.
    bool holds_whole_line() const {
        return begin_ < end_ && std::memchr(buffer_.data() + begin_, '\n', end_ - begin_) != nullptr;
    }
    /// Waits until read_line would not wait, or until `deadline`: false when it passed with nothing come.
    bool wait_for_line(SteadyTime deadline) { return eof_ || holds_whole_line() || source_->wait(deadline); }
    /// The facts of the line read last, from the pass that found its end.
    const LineFacts& facts() const { return facts_; }

    /// A line longer than this keeps its first MAX_LINE_BYTES (less, to end at
    /// the start of a UTF-8 sequence) and LONG_LINE_MARK; the rest up to its line
    /// end is read and dropped, so memory stays bounded.
    static constexpr std::size_t MAX_LINE_BYTES = 16u << 20;

    /// The mark appended to a cut line: "… [N bytes left out]" with N the bytes dropped.
    static std::string long_line_mark(std::size_t dropped);

private:
    /// Hands out the `length` bytes at begin_ and steps over their line end.
    void hand_out(std::string_view& line, std::size_t length) {
        line = std::string_view(buffer_.data() + begin_, length);
        begin_ += length + 1;
        if (buffer_[begin_ - 1] == '\r') step_over_lf_after_cr();
    }
    /// An LF right after a CR belongs to it; when it is not read yet, to the next read.
    void step_over_lf_after_cr();
    /// read_line for a line that the buffer does not hold whole, or a long one.
    bool read_line_across_reads(std::string_view& line);
    /// Reads more into the buffer. With `keep_behind`, the bytes before begin_
    /// (the line read last) are left where they are: the rest goes on in the spare buffer.
    bool fill(bool keep_behind);
    /// The bytes read from `from` on, which the buffer follows with an LF and padding.
    std::string_view line_at(std::size_t from) const { return std::string_view(buffer_.data() + from, end_ - from); }
    /// How many bytes a read may add: LINE_SCAN_PADDING bytes, the first an LF, follow them.
    std::size_t capacity() const { return buffer_.size() - LINE_SCAN_PADDING; }
    /// Reads what the source has into `into`; 0 at end of input.
    std::size_t read_some(char* into, std::size_t capacity);
    /// Where a line at begin_ longer than MAX_LINE_BYTES is cut.
    std::size_t cut_point() const;
    // `kept_behind`: the line read last is in the spare buffer already, so the buffer may move.
    /// Cuts the long line at begin_ that ends at `stop` in the buffer.
    void cut_ended_line(std::string_view& line, const char* stop, bool kept_behind);
    /// Cuts the long line at begin_ whose end is not read yet, reading on to it.
    void cut_open_line(std::string_view& line, bool kept_behind);
    /// Hands out the kept part (begin_ to end_) and the mark; `after` starts the next line.
    void finish_cut(std::string_view& line, std::size_t dropped, std::string_view after, bool kept_behind);
    /// The first line end in [from, to), or `to` when there is none (for bytes that are dropped).
    const char* find_line_end(const char* from, const char* to) const;

    std::unique_ptr<ByteSource> source_;
    LineEnds ends_;
    std::vector<char> buffer_;
    std::vector<char> spare_;  ///< holds the line read last while buffer_ reads on
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    LineFacts facts_;
    bool eof_ = false;
    bool skip_lf_ = false;  // the last line ended at a CR: an LF right after it belongs to it
};

}  // namespace droidtail
