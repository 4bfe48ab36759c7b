/*
 * Splits a byte source into lines inside one growing buffer, where the range from begin_ to end_
 * holds the bytes not yet handed out. read_line searches that range and calls fill when it finds
 * no line end. fill may move or reallocate the bytes, so a view from an earlier read must not be
 * kept.
 */
#include "line_reader.h"

#include <algorithm>
#include <cstring>

namespace droidtail {

namespace {

constexpr std::size_t READ_CHUNK = 64 * 1024;

}  // namespace

LineReader::LineReader(int fd, LineEnds ends) : LineReader(std::make_unique<FdSource>(fd), ends) {}

LineReader::LineReader(std::unique_ptr<ByteSource> source, LineEnds ends)
    : source_(std::move(source)), ends_(ends), buffer_(READ_CHUNK) {}

bool LineReader::fill() {
    if (begin_ > 0) {
        std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(begin_), buffer_.begin() + static_cast<std::ptrdiff_t>(end_),
                  buffer_.begin());
        end_ -= begin_;
        begin_ = 0;
    }
    // Keeps at least half a chunk free, so the read is never asked for zero bytes and a result of
    // 0 can mean the end. With 40000 bytes pending in 65536, only 25536 are free and the buffer
    // doubles.
    if (buffer_.size() - end_ < READ_CHUNK / 2) buffer_.resize(std::max(buffer_.size() * 2, end_ + READ_CHUNK));
    const std::size_t n = source_->read(buffer_.data() + end_, buffer_.size() - end_);
    if (n == 0) {
        eof_ = true;
        return false;
    }
    end_ += n;
    return true;
}

const char* LineReader::find_line_end(const char* from, const char* to) const {
    // memchr scans many bytes per step; a byte loop over every line costs more.
    const auto* lf = static_cast<const char*>(std::memchr(from, '\n', static_cast<std::size_t>(to - from)));
    const char* stop = lf ? lf : to;
    // The CR search stops at the LF already found, so the earlier of the two wins.
    if (ends_ == LineEnds::Any) {
        const auto* cr = static_cast<const char*>(std::memchr(from, '\r', static_cast<std::size_t>(stop - from)));
        if (cr) stop = cr;
    }
    return stop;
}

bool LineReader::read_line(std::string& line) {
    std::string_view view;
    if (!read_line(view)) return false;
    line.assign(view);
    return true;
}

bool LineReader::read_line(std::string_view& line) {
    std::size_t scanned = begin_;
    for (;;) {
        // Checked on every pass, because the LF of a CR LF pair may arrive only with a later fill.
        if (skip_lf_ && begin_ < end_) {
            if (buffer_[begin_] == '\n') ++begin_;
            skip_lf_ = false;
            scanned = std::max(scanned, begin_);
        }
        const char* data = buffer_.data();
        const char* stop = find_line_end(data + scanned, data + end_);
        if (stop != data + end_) {
            const auto length = static_cast<std::size_t>(stop - (data + begin_));
            line = std::string_view(data + begin_, length);
            begin_ += length + 1;
            if (*stop == '\r') skip_lf_ = true;
            return true;
        }
        if (end_ - begin_ >= MAX_LINE_BYTES) {
            // The loop below needs at most three steps, as a UTF-8 sequence has at most four
            // bytes.
            std::size_t cut = begin_ + MAX_LINE_BYTES;
            // Back up to the start of a UTF-8 sequence so no character is split.
            for (int i = 0; i < 3 && cut > begin_ && cut < end_ && (static_cast<unsigned char>(data[cut]) & 0xC0) == 0x80; ++i) --cut;
            line = std::string_view(data + begin_, cut - begin_);
            begin_ = cut;
            return true;
        }
        const std::size_t pending = end_ - begin_;
        // At the end of input the unfinished last line is still handed out. The buffer's address
        // is taken afresh because fill may have changed it.
        if (eof_ || !fill()) {
            if (end_ - begin_ == 0) return false;
            line = std::string_view(buffer_.data() + begin_, end_ - begin_);
            begin_ = end_;
            return true;
        }
        // The pending bytes were already searched, so the search resumes after them; begin_ is
        // read again because fill moves it to 0.
        scanned = begin_ + pending;
    }
}

}  // namespace droidtail
