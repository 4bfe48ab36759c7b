#include "controller/writer.h"

#include <cerrno>
#include <unistd.h>

namespace droidtail {

int FdBuffer::drain() {
    std::size_t done = 0;
    int error = 0;
    while (done < pending_.size()) {
        const ssize_t n = ::write(fd_, pending_.data() + done, pending_.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    pending_.clear();
    // Keep a small buffer for the next line, give back what a huge line took.
    if (pending_.capacity() > (1u << 20)) pending_.shrink_to_fit();
    return error;
}

}  // namespace droidtail
