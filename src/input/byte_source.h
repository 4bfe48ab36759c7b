#pragma once

#include <cstddef>
#include <string_view>

#include "model/source_item.h"

namespace droidtail {

/// Where a LineReader takes its bytes from: a file descriptor, a zip entry, a file read again.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    /// Up to `size` bytes into `buffer`; how many were read, 0 at the end.
    virtual std::size_t read(char* buffer, std::size_t size) = 0;
    /// Waits until a read would not wait, or until `deadline`: false when it
    /// passed with nothing come. Bytes in memory never wait.
    virtual bool wait(SteadyTime /*deadline*/) { return true; }
};

/// A file descriptor (not owned), waited on beside the interrupt so that Ctrl-C
/// ends a blocking read at once (throws Interrupted). A read error ends the
/// stream, as a pipe whose writer went away does.
class FdSource : public ByteSource {
public:
    explicit FdSource(int fd) : fd_(fd) {}
    std::size_t read(char* buffer, std::size_t size) override;
    bool wait(SteadyTime deadline) override;

private:
    int fd_;
    bool ended_ = false;
};

/// Bytes that are in memory already, such as a mapped file: a pass over them
/// looks at them where they are instead of copying them out.
class InPlaceBytes {
public:
    virtual ~InPlaceBytes() = default;
    /// All of them; padding() readable bytes follow.
    virtual std::string_view bytes() const = 0;
    /// How many bytes past the end may be read (as zeros), for searches that look ahead.
    virtual std::size_t padding() const = 0;
    /// The pass is at `offset`: what lies before it is not looked at again, so
    /// its memory may be given back. Throws Interrupted after Ctrl-C.
    virtual void passed(std::size_t offset) = 0;
};

}  // namespace droidtail
