#pragma once

#include <cstddef>

namespace droidtail {

/// Where a LineReader takes its bytes from: a file descriptor, a zip entry, a file read again.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    /// Up to `size` bytes into `buffer`; how many were read, 0 at the end.
    virtual std::size_t read(char* buffer, std::size_t size) = 0;
};

/// A file descriptor (not owned), waited on beside the interrupt so that Ctrl-C
/// ends a blocking read at once (throws Interrupted). A read error ends the
/// stream, as a pipe whose writer went away does.
class FdSource : public ByteSource {
public:
    explicit FdSource(int fd) : fd_(fd) {}
    std::size_t read(char* buffer, std::size_t size) override;

private:
    int fd_;
    bool ended_ = false;
};

}  // namespace droidtail
