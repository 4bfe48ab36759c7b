/*
 * Writes text to an output file through a buffer and turns failed system calls into exceptions
 * that name the path. write appends to file_, flush drains it, and close drains it a last time
 * before giving up the descriptor. An empty fd_ means closed, and all three then return at once.
 */
#include "output/file_writer.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "output/interrupt.h"
#include "output/status.h"

namespace droidtail {

std::unique_ptr<FileWriter> FileWriter::open(const std::string& path) {
    std::string shown_path = visible_outside_text(path);
    // An existing file is emptied here, and O_CLOEXEC keeps the descriptor from programs started
    // later.
    UniqueFd fd(open_unless_interrupted(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd) throw OutputError("cannot open output file '" + shown_path + "': " + std::strerror(errno));
    return std::unique_ptr<FileWriter>(new FileWriter(std::move(fd), std::move(shown_path)));
}

// file_ uses the descriptor that fd_ owns, so fd_ must be initialised first.
FileWriter::FileWriter(UniqueFd fd, std::string shown_path)
    : Writer(std::nullopt, false, OutputRole::File),
      fd_(std::move(fd)),
      file_(fd_.get()),
      shown_path_(std::move(shown_path)) {}

void FileWriter::write(std::string_view text) {
    if (fd_) file_.append(text);
}

void FileWriter::flush() {
    if (!fd_) return;
    if (const int error = file_.drain()) {
        if (error == EINTR) throw Interrupted();  // a FIFO or terminal that took nothing after Ctrl-C
        throw OutputError("cannot write to output file '" + shown_path_ + "': " + std::strerror(error));
    }
}

void FileWriter::close() {
    if (!fd_) return;
    const int error = file_.drain();
    // Released before anything is thrown, so a failed drain does not leave the descriptor open.
    const int close_result = fd_.reset();
    // After Ctrl-C, what a FIFO or terminal would not take is given up on purpose.
    if (error && error != EINTR) {
        throw OutputError("cannot write to output file '" + shown_path_ + "': " + std::strerror(error));
    }
    if (close_result != 0) throw OutputError("cannot close output file '" + shown_path_ + "': " + std::strerror(errno));
}

}  // namespace droidtail
