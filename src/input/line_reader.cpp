#include "input/line_reader.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace droidtail {

namespace {

constexpr std::size_t READ_CHUNK = 64 * 1024;

/// The facts of a line scanned in two parts.
void add_facts(LineFacts& facts, const LineFacts& more) {
    facts.plain = facts.plain && more.plain;
    facts.may_start = facts.may_start || more.may_start;
    facts.may_hold_native_tags = facts.may_hold_native_tags || more.may_hold_native_tags;
}

}  // namespace

LineReader::LineReader(int fd, LineEnds ends) : LineReader(std::make_unique<FdSource>(fd), ends) {}

LineReader::LineReader(std::unique_ptr<ByteSource> source, LineEnds ends)
    : source_(std::move(source)), ends_(ends), buffer_(READ_CHUNK + LINE_SCAN_PADDING) {
    buffer_[end_] = '\n';
}

std::string LineReader::long_line_mark(std::size_t dropped) {
    return "\xE2\x80\xA6 [" + std::to_string(dropped) + " bytes left out]";
}

std::size_t LineReader::read_some(char* into, std::size_t capacity) {
    const std::size_t n = source_->read(into, capacity);
    if (n == 0) eof_ = true;
    return n;
}

bool LineReader::fill(bool keep_behind) {
    if (begin_ > 0) {
        const auto from = buffer_.begin() + static_cast<std::ptrdiff_t>(begin_);
        const auto to = buffer_.begin() + static_cast<std::ptrdiff_t>(end_);
        if (keep_behind) {
            if (spare_.size() < buffer_.size()) spare_.resize(buffer_.size());
            std::copy(from, to, spare_.begin());
            buffer_.swap(spare_);
        } else {
            std::copy(from, to, buffer_.begin());
        }
        end_ -= begin_;
        begin_ = 0;
    }
    if (capacity() - end_ < READ_CHUNK / 2) {
        // Doubling, but never much past what the longest kept line needs.
        const std::size_t grown = std::min(capacity() * 2, MAX_LINE_BYTES + 2 * READ_CHUNK);
        buffer_.resize(std::max(grown, end_ + READ_CHUNK) + LINE_SCAN_PADDING);
    }
    const std::size_t n = read_some(buffer_.data() + end_, capacity() - end_);
    end_ += n;
    buffer_[end_] = '\n';  // what the scan for a line end needs after the bytes
    return n > 0;
}

std::size_t LineReader::cut_point() const {
    std::size_t cut = begin_ + MAX_LINE_BYTES;
    // Back up to the start of a UTF-8 sequence so no character is split.
    for (int i = 0; i < 3 && cut > begin_ && (static_cast<unsigned char>(buffer_[cut]) & 0xC0) == 0x80; ++i) --cut;
    return cut;
}

void LineReader::cut_ended_line(std::string_view& line, const char* stop, bool kept_behind) {
    const std::size_t cut = cut_point();
    const auto end = static_cast<std::size_t>(stop - buffer_.data());
    if (*stop == '\r') skip_lf_ = true;
    const std::string after(buffer_.data() + end + 1, end_ - (end + 1));
    end_ = cut;
    finish_cut(line, end - cut, after, kept_behind);
}

void LineReader::cut_open_line(std::string_view& line, bool kept_behind) {
    const std::size_t cut = cut_point();
    std::size_t dropped = end_ - cut;
    end_ = cut;
    // The rest of the line is read and dropped, never parsed: what follows the
    // line end in the last read is kept for the next line.
    std::vector<char> scratch(READ_CHUNK);
    std::string after;
    while (!eof_) {
        const std::size_t n = read_some(scratch.data(), scratch.size());
        if (n == 0) break;
        const char* stop = find_line_end(scratch.data(), scratch.data() + n);
        if (stop == scratch.data() + n) {
            dropped += n;
            continue;
        }
        dropped += static_cast<std::size_t>(stop - scratch.data());
        if (*stop == '\r') skip_lf_ = true;
        after.assign(stop + 1, static_cast<std::size_t>(scratch.data() + n - (stop + 1)));
        break;
    }
    finish_cut(line, dropped, after, kept_behind);
}

void LineReader::finish_cut(std::string_view& line, std::size_t dropped, std::string_view after, bool kept_behind) {
    const std::string mark = long_line_mark(dropped);
    if (!kept_behind) {
        // The line read last stays where it is: this one is made in the spare buffer.
        const std::size_t kept = end_ - begin_;
        if (spare_.size() < kept + LINE_SCAN_PADDING) spare_.resize(kept + LINE_SCAN_PADDING);
        std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(begin_),
                  buffer_.begin() + static_cast<std::ptrdiff_t>(end_), spare_.begin());
        buffer_.swap(spare_);
        begin_ = 0;
        end_ = kept;
    }
    const std::size_t needed = end_ + mark.size() + after.size() + LINE_SCAN_PADDING;
    if (buffer_.size() < needed) buffer_.resize(needed);
    std::copy(mark.begin(), mark.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(end_));
    std::copy(after.begin(), after.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(end_ + mark.size()));
    line = std::string_view(buffer_.data() + begin_, end_ + mark.size() - begin_);
    begin_ = end_ + mark.size();
    end_ = begin_ + after.size();
    buffer_[end_] = '\n';
    facts_ = scan_line(line);  // a rare line: a second pass costs nothing that shows
}

const char* LineReader::find_line_end(const char* from, const char* to) const {
    // memchr scans many bytes per step; a byte loop over every line costs more.
    const auto* lf = static_cast<const char*>(std::memchr(from, '\n', static_cast<std::size_t>(to - from)));
    const char* stop = lf ? lf : to;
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

void LineReader::step_over_lf_after_cr() {
    if (begin_ == end_) {
        skip_lf_ = true;
    } else if (buffer_[begin_] == '\n') {
        ++begin_;
    }
}

bool LineReader::read_line_across_reads(std::string_view& line) {
    std::size_t scanned = begin_;  // where the scan goes on after a fill
    bool kept_behind = false;      // the line read last is in the spare buffer
    LineFacts facts{true, false, false};
    for (;;) {
        if (skip_lf_ && begin_ < end_) {
            if (buffer_[begin_] == '\n') ++begin_;
            skip_lf_ = false;
            scanned = std::max(scanned, begin_);
        }
        // After a fill, one byte back: a pair across the old end is seen.
        const std::size_t from = scanned > begin_ ? scanned - 1 : begin_;
        LineFacts more;
        const std::size_t stop = from + scan_to_line_end(line_at(from), ends_ == LineEnds::Any, more);
        add_facts(facts, more);
        if (stop != end_) {
            const std::size_t length = stop - begin_;
            if (length > MAX_LINE_BYTES) {
                cut_ended_line(line, buffer_.data() + stop, kept_behind);
                return true;
            }
            facts_ = facts;
            hand_out(line, length);
            return true;
        }
        if (end_ - begin_ > MAX_LINE_BYTES) {
            cut_open_line(line, kept_behind);
            return true;
        }
        const std::size_t pending = end_ - begin_;
        const bool filled = !eof_ && fill(!kept_behind);
        kept_behind = true;  // after a fill, nothing before the line is in the buffer
        if (!filled) {
            if (end_ - begin_ == 0) return false;
            line = std::string_view(buffer_.data() + begin_, end_ - begin_);
            facts_ = facts;
            begin_ = end_;
            return true;
        }
        scanned = begin_ + pending;
    }
}

}  // namespace droidtail
