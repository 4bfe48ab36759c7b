// The least that any tool writing each input line at once can cost: read
// standard input in large chunks, and hand every line to standard output (and
// to FILE, when one is named) with one write call each. No parsing, no colour.
//
// usage: droidtail_floor [FILE]
#include <fcntl.h>
#include <string.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int file = -1;
    if (argc > 1) {
        file = ::open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (file < 0) {
            std::fprintf(stderr, "droidtail_floor: %s: %s\n", argv[1], std::strerror(errno));
            return 1;
        }
    }
    std::vector<char> buffer(64 * 1024);
    std::size_t begin = 0;
    std::size_t end = 0;
    for (;;) {
        const char* newline = static_cast<const char*>(std::memchr(buffer.data() + begin, '\n', end - begin));
        if (newline) {
            const std::size_t length = static_cast<std::size_t>(newline - (buffer.data() + begin)) + 1;
            if (!write_all(STDOUT_FILENO, buffer.data() + begin, length)) return 1;
            if (file >= 0 && !write_all(file, buffer.data() + begin, length)) return 1;
            begin += length;
            continue;
        }
        // No whole line left: keep the partial one and read more behind it.
        std::memmove(buffer.data(), buffer.data() + begin, end - begin);
        end -= begin;
        begin = 0;
        if (end == buffer.size()) buffer.resize(buffer.size() * 2);
        const ssize_t n = ::read(STDIN_FILENO, buffer.data() + end, buffer.size() - end);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        end += static_cast<std::size_t>(n);
    }
    if (end > begin && !write_all(STDOUT_FILENO, buffer.data() + begin, end - begin)) return 1;
    if (file >= 0 && end > begin && !write_all(file, buffer.data() + begin, end - begin)) return 1;
    return 0;
}
