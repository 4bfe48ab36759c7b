#include "input/descriptors.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

#include "utils/unique_fd.h"

namespace droidtail {

void open_closed_standard_descriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor is this one, as the lower ones are open by now.
        UniqueFd opened(::open("/dev/null", O_RDWR));
        if (opened.get() == fd) {
            opened.release();  // the standard descriptor itself: it stays open
        } else if (opened) {
            ::dup2(opened.get(), fd);
        }
    }
}

}  // namespace droidtail
