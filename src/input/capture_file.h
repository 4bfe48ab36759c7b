#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "input/byte_source.h"
#include "input/line_reader.h"
#include "model/log_source.h"

namespace droidtail {

/// A capture that cannot be opened or read; the message names it and says why:
/// "cannot open capture 'PATH': REASON".
class CaptureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The bytes of a captured log: a bug report zip's main entry (the entry that
/// its main_entry.txt names), a text file, or a stream such as standard input.
/// A zip or a regular file can be read from the start as often as asked; a
/// stream only once, unless it is first kept with keep_for_rereading.
class CaptureFile {
public:
    /// Opens `path`. A file that starts with a zip signature must be a readable
    /// zip with a main entry; any other regular file is text. Throws CaptureError.
    static CaptureFile open(const std::string& path);
    /// The capture on `fd`, which stays open and is not closed here; `name` is
    /// what messages call it. A regular file is taken as open() takes it,
    /// from the descriptor's current offset; anything else is a stream.
    static CaptureFile from_descriptor(int fd, std::string name);

    const std::string& name() const;
    bool is_zip() const;
    /// Whether stream() may be called more than once.
    bool rewindable() const;
    /// How many bytes a regular file holds from its first one; none for a zip or a stream.
    std::optional<std::uint64_t> file_size() const;
    /// Its text bytes from the first one. Its reads throw CaptureError when a
    /// file or zip entry cannot be read; a stream that fails simply ends.
    std::unique_ptr<ByteSource> stream();
    /// A regular file's bytes from its first one, mapped into memory as they
    /// are now, for a pass that reads them in place; null for a zip or a
    /// stream, or when they cannot be mapped (stream() reads them then).
    std::unique_ptr<InPlaceBytes> in_place();
    /// Makes a stream rewindable: `head` (what was read of it already) and the
    /// rest of `rest` go to an unlinked temporary file, read from then on.
    /// Throws CaptureError when there is no room for it.
    void keep_for_rereading(std::string_view head, ByteSource& rest);

    struct Opened;

private:
    explicit CaptureFile(std::shared_ptr<Opened> opened) : opened_(std::move(opened)) {}
    std::shared_ptr<Opened> opened_;
};

/// `head` given again before the rest of `rest`: the bytes read to look at a stream.
class PrefixedSource : public ByteSource {
public:
    PrefixedSource(std::string head, std::unique_ptr<ByteSource> rest)
        : head_(std::move(head)), rest_(std::move(rest)) {}
    std::size_t read(char* buffer, std::size_t size) override;
    bool wait(SteadyTime deadline) override { return given_ < head_.size() || rest_->wait(deadline); }

private:
    std::string head_;
    std::size_t given_ = 0;
    std::unique_ptr<ByteSource> rest_;
};

/// The lines of a capture's bytes, as standard input gives them: ends at LF,
/// CR LF or a lone CR, decoded as UTF-8 with U+FFFD for undecodable bytes.
class CaptureLineSource : public LogSource {
public:
    explicit CaptureLineSource(std::unique_ptr<ByteSource> bytes) : reader_(std::move(bytes), LineEnds::Any) {}
    SourceEnd finish() override { return {}; }
    bool read_line(std::string_view& line) override;
    bool keeps_previous_line() const override { return true; }
    bool wait_for_line(SteadyTime deadline) override { return reader_.wait_for_line(deadline); }

private:
    LineReader reader_;
    std::string decoded_[2];  ///< a line decoded, and the one decoded before it
    unsigned next_decoded_ = 0;
};

}  // namespace droidtail
