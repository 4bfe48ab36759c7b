/*
 * Reads standard input a line at a time as bytes, then decodes them into the caller's cleared
 * string.
 */
#include "model/mock_tty.h"

#include <unistd.h>

#include "text.h"

namespace droidtail {

MockTTY::MockTTY() : reader_(STDIN_FILENO, LineEnds::Any) {}

bool MockTTY::read_line(std::string& line) {
    if (!reader_.read_line(bytes_)) return false;
    line.clear();
    append_utf8_lossy(line, bytes_);
    return true;
}

}  // namespace droidtail
