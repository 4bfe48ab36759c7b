#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "output/writer.h"
#include "utils/colored.h"

namespace droidtail {

/// Which of the run's writers a view draws to: `count` of them from `first`
/// (all, by default); writers_of finds those of a role.
struct WriterRange {
    std::size_t first = 0;
    std::size_t count = static_cast<std::size_t>(-1);

    /// The range's writers among `writers`: as many of them as there are.
    std::span<const std::unique_ptr<Writer>> of(const Writers& writers) const {
        const std::size_t from = std::min(first, writers.size());
        return std::span(writers).subspan(from, std::min(count, writers.size() - from));
    }
};

/// The writers of `role` among `writers`, where they stand together (the
/// console, then the -o file); none when no writer has it.
inline WriterRange writers_of(const Writers& writers, OutputRole role) {
    std::size_t first = 0;
    while (first < writers.size() && writers[first]->role != role) ++first;
    std::size_t count = 0;
    while (first + count < writers.size() && writers[first + count]->role == role) ++count;
    return WriterRange{first, count};
}

/// The output of one input line: one buffer per writer, handed out whole by
/// flush_writers. The buffers are kept from line to line for their memory.
class LineOutput {
public:
    /// Starts a line for the writers of `range`: every buffer empty.
    void begin(Writers& writers, WriterRange range = {}) {
        writers_ = &writers;
        first_ = std::min(range.first, writers.size());
        count_ = std::min(range.count, writers.size() - first_);
        if (lines_.size() < count_) lines_.resize(count_);
        for (Line& line : lines_) {
            line.buffer.clear();
            line.room_used = 0;
        }
        plain_ = 0;
        header_width = 0;
    }

    /// Appends plain text to every buffer (escape sequences in it reach every writer).
    void write_token(std::string_view text);
    /// Appends a wrap-enabled plain token: wrapped for each writer that has a width.
    void write_wrapped(std::string_view text, std::string_view continuation_char,
                       const std::optional<ColorValue>& foreground, const std::optional<ColorValue>& background);
    /// write_wrapped for the writer of `index` alone.
    void write_wrapped(std::size_t index, std::string_view text, std::string_view continuation_char,
                       const std::optional<ColorValue>& foreground, const std::optional<ColorValue>& background);
    /// Appends `styled` for the writers that show colours, `raw` for the others.
    void write_styled_or_raw(std::string_view styled, std::string_view raw);
    /// Hands every buffer to its writer in one write, then flushes it. Every
    /// writer gets the line even when the console's reader has gone away.
    void flush_writers() {
        // The console alone, as nearly always: nothing else to hand the line to.
        if (count_ == 1) {
            Writer& console = *(*writers_)[first_];
            (plain_ & 1) ? console.write_plain_line(lines_[0].text()) : console.write_line(lines_[0].text());
        } else {
            flush_each_writer();
        }
    }

    /// The writers of the line, and the buffer of each.
    std::size_t size() const { return count_; }
    const Writer& writer(std::size_t index) const { return *(*writers_)[first_ + index]; }
    std::string& buffer(std::size_t index) { return lines_[index].buffer; }
    /// Room for the whole line of `index`, `size` bytes written through the
    /// pointer and handed on in place of its buffer, which stays empty. Kept
    /// from line to line and only grown: no byte is set but by its writer.
    char* room(std::size_t index, std::size_t size);
    /// Notes that the buffer of `index` holds no escape sequence: its writer need not look.
    void mark_plain(std::size_t index) {
        if (index < 64) plain_ |= std::uint64_t{1} << index;
    }

    /// Characters before the message on the rendered line, read when a token is appended.
    int header_width = 0;

private:
    /// flush_writers for any number of writers.
    void flush_each_writer();

    Writers* writers_ = nullptr;
    std::size_t first_ = 0;
    std::size_t count_ = 0;
    /// What a writer is handed: its buffer, or the room when a line was put there.
    struct Line {
        std::string buffer;
        std::unique_ptr<char[]> room;
        std::size_t room_size = 0;
        std::size_t room_used = 0;  ///< 0: the buffer holds the line
        std::string_view text() const {
            return room_used != 0 ? std::string_view(room.get(), room_used) : std::string_view(buffer);
        }
    };
    std::vector<Line> lines_;
    std::uint64_t plain_ = 0;  ///< a bit a buffer (the first 64): known to hold no escape sequence
};

}  // namespace droidtail
