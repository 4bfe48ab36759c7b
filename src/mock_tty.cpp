/*
 * Reads log lines from standard input; decoded_ is a member because the returned view may point
 * into it after the call.
 */
#include "mock_tty.h"

#include <unistd.h>

#include "utils/text.h"

namespace droidtail {

MockTTY::MockTTY() : reader_(STDIN_FILENO, LineEnds::Any) {}

bool MockTTY::read_line(std::string_view& line) {
    std::string_view bytes;
    if (!reader_.read_line(bytes)) return false;
    line = take_line(bytes, decoded_);
    return true;
}

}  // namespace droidtail
