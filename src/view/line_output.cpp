/*
 * Builds one output line piece by piece in a buffer per writer, each piece in the form that writer
 * takes: coloured or raw, wrapped or whole. At the flush each writer is handed its buffer, or its
 * room when bytes were put there instead. begin has to come first, as it sets the range of writers
 * and empties what the last line left.
 */
#include "view/line_output.h"

#include <exception>

#include "view/wrap.h"

namespace droidtail {

void LineOutput::write_token(std::string_view text) {
    for (std::size_t i = 0; i < size(); ++i) lines_[i].buffer += text;
}

void LineOutput::write_styled_or_raw(std::string_view styled, std::string_view raw) {
    for (std::size_t i = 0; i < size(); ++i) lines_[i].buffer += writer(i).show_colors ? styled : raw;
}

void LineOutput::write_wrapped(std::string_view text, std::string_view continuation_char,
                               const std::optional<ColorValue>& foreground,
                               const std::optional<ColorValue>& background) {
    for (std::size_t i = 0; i < size(); ++i) write_wrapped(i, text, continuation_char, foreground, background);
}

void LineOutput::write_wrapped(std::size_t index, std::string_view text, std::string_view continuation_char,
                               const std::optional<ColorValue>& foreground,
                               const std::optional<ColorValue>& background) {
    const Writer& writer = this->writer(index);
    if (wraps_messages(writer.width)) {
        append_wrapped_indent(lines_[index].buffer, text, writer.width, header_width, writer.show_colors,
                              continuation_char, foreground, background);
    } else {
        lines_[index].buffer += text;
    }
}

char* LineOutput::room(std::size_t index, std::size_t size) {
    Line& line = lines_[index];
    // Growing replaces the block without copying it, so an earlier pointer for this index dangles
    // and its bytes are gone: ask once a line, for the full size.
    if (line.room_size < size) {
        line.room_size = std::max(size, 2 * line.room_size);
        line.room = std::make_unique_for_overwrite<char[]>(line.room_size);
    }
    line.room_used = size;
    return line.room.get();
}

void LineOutput::flush_each_writer() {
    call_each_to_the_end(size(), [&](std::size_t i) {
        Writer& writer = *(*writers_)[first_ + i];
        // plain_ has 64 bits and a shift by 64 or more is undefined, so a writer from index 64 on
        // goes through write_line.
        const bool plain = i < 64 && ((plain_ >> i) & 1);
        plain ? writer.write_plain_line(lines_[i].text()) : writer.write_line(lines_[i].text());
    });
}

}  // namespace droidtail
