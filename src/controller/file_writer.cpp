/*
 * Collects output text in a buffer and writes it to a file that is created or emptied on opening.
 * Adding text reports no write error; flushing and closing do, by throwing. The destructor closes
 * the descriptor without draining the buffer, so call close() to have the last text written and
 * its errors reported.
 */
#include "controller/file_writer.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "interrupt.h"

namespace droidtail {

std::unique_ptr<FileWriter> FileWriter::open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) throw OutputError("cannot open output file '" + path + "': " + std::strerror(errno));
    return std::unique_ptr<FileWriter>(new FileWriter(fd, path));
}

FileWriter::FileWriter(int fd, std::string path) : Writer(std::nullopt, false), file_(fd), path_(std::move(path)) {}

FileWriter::~FileWriter() {
    if (!closed_) ::close(file_.fd());
}

void FileWriter::write(std::string_view text) {
    if (!closed_) file_.append(text);
}

void FileWriter::flush() {
    if (closed_) return;
    if (const int error = file_.drain()) {
        if (error == EINTR) throw Interrupted();  // a FIFO or terminal that took nothing after Ctrl-C
        throw OutputError("cannot write to output file '" + path_ + "': " + std::strerror(error));
    }
}

void FileWriter::close() {
    if (closed_) return;
    // Set before anything here can throw, so that the destructor does not close the descriptor a
    // second time.
    closed_ = true;
    const int error = file_.drain();
    // The descriptor is closed even when draining failed; the write error is then the one
    // reported.
    const int close_result = ::close(file_.fd());
    // After Ctrl-C, what a FIFO or terminal would not take is given up on purpose.
    if (error && error != EINTR) {
        throw OutputError("cannot write to output file '" + path_ + "': " + std::strerror(error));
    }
    if (close_result != 0) throw OutputError("cannot close output file '" + path_ + "': " + std::strerror(errno));
}

}  // namespace droidtail
