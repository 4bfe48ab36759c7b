/*
 * Opens a capture, sorts it into zip archive, regular file or stream, and hands out readers for
 * its bytes. The capture and its byte sources share one Opened, so the descriptor and archive it
 * owns last until the final one is gone. Files and zip entries can be read again from the start,
 * but a stream only once, unless keep_for_rereading first turns it into a file by copying it.
 * CaptureLineSource then makes lines of the bytes.
 */
#include "input/capture_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

#include "input/pasted_formats.h"
#include "input/zip_library.h"
#include "output/interrupt.h"
#include "output/status.h"
#include "utils/text.h"
#include "utils/unique_fd.h"

namespace droidtail {

// The state shared by a capture and its sources. It cannot be copied, since its destructor
// discards the archive.
struct CaptureFile::Opened {
    enum class Kind { Zip, File, Stream };

    std::string name;
    Kind kind = Kind::Stream;
    UniqueFd owned;  ///< fd, when this capture opened it
    int fd = -1;
    off_t start = 0;  ///< where a file's bytes begin
    // Null unless the capture is a zip. Once set, it is discarded by the destructor even when
    // open_zip fails at a later step.
    zip_t* archive = nullptr;
    zip_uint64_t entry = 0;  ///< the main entry
    bool stream_taken = false;

    Opened(std::string name_, int borrowed) : name(std::move(name_)), fd(borrowed) {}
    // `owned` is declared before `fd` and so is initialised first. With the two members swapped,
    // fd would be read from an unset owner.
    Opened(std::string name_, UniqueFd opened) : name(std::move(name_)), owned(std::move(opened)), fd(owned.get()) {}
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;
    ~Opened() {
        // Discarding closes the archive without writing anything back.
        if (archive) zip_library().discard(archive);
    }
};

namespace {

using Opened = CaptureFile::Opened;

/// The error of a capture that cannot be opened.
[[noreturn]] void fail_open(const std::string& name, std::string_view reason) {
    throw CaptureError("cannot open capture '" + visible_outside_text(name) + "': " + std::string(reason));
}

[[noreturn]] void fail_read(const std::string& name, std::string_view reason) {
    throw CaptureError("cannot read capture '" + visible_outside_text(name) + "': " + std::string(reason));
}

std::string zip_reason(int code) {
    zip_error_t error;
    zip_library().error_init_with_code(&error, code);
    // Copied into a string, because error_fini may free the text that error_strerror returned.
    std::string reason = zip_library().error_strerror(&error);
    zip_library().error_fini(&error);
    return reason;
}

/// A regular file read with pread from its start, so that every reader has an offset of its own.
class FileSource : public ByteSource {
public:
    // The offset is taken from the member opened_, not from the parameter, which has been moved
    // from by then. This relies on opened_ being declared first.
    explicit FileSource(std::shared_ptr<Opened> opened) : opened_(std::move(opened)), offset_(opened_->start) {}

    std::size_t read(char* buffer, std::size_t size) override {
        throw_if_interrupted();
        for (;;) {
            // pread leaves the descriptor's own position alone, so several sources can read the
            // same file independently.
            const ssize_t n = ::pread(opened_->fd, buffer, size, offset_);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) fail_read(opened_->name, std::strerror(errno));
            offset_ += n;
            return static_cast<std::size_t>(n);
        }
    }

private:
    std::shared_ptr<Opened> opened_;
    off_t offset_;
};

/// A regular file mapped read-only, followed by zero pages for the searches
/// that read past the end. The pages behind the pass are given back as it goes
/// (they stay in the page cache), so the process's resident memory stays small.
/// A file cut short while it is mapped faults where a read would end early: a
/// pass over a capture is short, and one rewritten meanwhile is misread either way.
class MappedFile : public InPlaceBytes {
public:
    /// The file's bytes from `start` to its present end; null when they cannot be mapped.
    static std::unique_ptr<MappedFile> map(int fd, off_t start) {
        struct stat status {};
        // A file with nothing after `start` gives null too, so a mapping holds at least one byte
        // of the capture.
        if (::fstat(fd, &status) != 0 || status.st_size <= start) return nullptr;
        const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        // mmap takes only offsets on a page boundary, so the mapping begins at the page that holds
        // `start`. With pages of 4096, a start of 5000 and a file of 15000 bytes, aligned is 4096,
        // skipped 904 and size 10000. Together with the padding that makes 15000 bytes, rounded up
        // to a total of 16384.
        const auto aligned = static_cast<off_t>(static_cast<std::size_t>(start) / page * page);
        const auto skipped = static_cast<std::size_t>(start - aligned);
        const auto size = static_cast<std::size_t>(status.st_size - start);
        const std::size_t total = (skipped + size + PADDING + page - 1) / page * page;
        // The zero pages first, the file over their start: the padding is readable memory.
        void* region = ::mmap(nullptr, total, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (region == MAP_FAILED) return nullptr;
        // MAP_FIXED replaces the first pages of the region in place. The rest of the file's last
        // page reads as zeros, so the padding is zero from its first byte on.
        if (::mmap(region, skipped + size, PROT_READ, MAP_PRIVATE | MAP_FIXED, fd, aligned) == MAP_FAILED) {
            ::munmap(region, total);
            return nullptr;
        }
        ::madvise(region, skipped + size, MADV_SEQUENTIAL);
        return std::unique_ptr<MappedFile>(new MappedFile(static_cast<char*>(region), total, skipped, size, page));
    }
    // One call removes both the file's pages and the zero pages, as they form a single range.
    ~MappedFile() override { ::munmap(region_, total_); }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::string_view bytes() const override { return {region_ + skipped_, size_}; }
    std::size_t padding() const override { return PADDING; }
    void passed(std::size_t offset) override {
        throw_if_interrupted();
        // Rounded down, so the page that holds `offset` stays. With pages of 4096 and 904 skipped
        // bytes, an offset of 8000 lies at 8904 in the region, and the first 8192 bytes can go.
        const std::size_t behind = (skipped_ + offset) / page_ * page_;
        // released_ only grows, so an offset in the same page or further back does nothing.
        if (behind > released_) {
            ::madvise(region_ + released_, behind - released_, MADV_DONTNEED);
            released_ = behind;
        }
    }

private:
    // The least number of zero bytes after the data. Rounding up to whole pages may add more.
    static constexpr std::size_t PADDING = 4096;
    MappedFile(char* region, std::size_t total, std::size_t skipped, std::size_t size, std::size_t page)
        : region_(region), total_(total), skipped_(skipped), size_(size), page_(page) {}
    char* region_;
    std::size_t total_;
    std::size_t skipped_;  ///< the bytes before the capture's start in its first page
    std::size_t size_;
    std::size_t page_;
    std::size_t released_ = 0;
};

/// The main entry of a zip, decompressed as it is read: never held whole.
class ZipEntrySource : public ByteSource {
public:
    explicit ZipEntrySource(std::shared_ptr<Opened> opened) : opened_(std::move(opened)) {
        file_ = zip_library().fopen_index(opened_->archive, opened_->entry, 0);
        // Throwing from the constructor means that the destructor does not run, so fclose never
        // gets a null file.
        if (!file_) fail_open(opened_->name, zip_library().strerror(opened_->archive));
    }
    // The entry is closed in the body, before the member opened_ is released, so the archive
    // outlives its open entry.
    ~ZipEntrySource() override { zip_library().fclose(file_); }
    ZipEntrySource(const ZipEntrySource&) = delete;
    ZipEntrySource& operator=(const ZipEntrySource&) = delete;

    std::size_t read(char* buffer, std::size_t size) override {
        throw_if_interrupted();
        const zip_int64_t n = zip_library().fread(file_, buffer, size);
        // A damaged entry shows here, at the latest at its end, where the CRC is checked.
        if (n < 0) fail_read(opened_->name, zip_library().file_strerror(file_));
        return static_cast<std::size_t>(n);
    }

private:
    std::shared_ptr<Opened> opened_;
    zip_file_t* file_ = nullptr;
};

/// A stream, kept open while it is read.
class StreamSource : public FdSource {
public:
    // The base class is initialised first, so the descriptor is read from `opened` before the
    // pointer is moved away.
    explicit StreamSource(std::shared_ptr<Opened> opened) : FdSource(opened->fd), opened_(std::move(opened)) {}

private:
    // Held for its lifetime alone: FdSource does not own the descriptor that it reads.
    std::shared_ptr<Opened> opened_;
};

/// The whole of a small entry; absent when it is larger than `limit`.
std::optional<std::string> read_small_entry(Opened& opened, zip_uint64_t index, std::size_t limit) {
    zip_file_t* file = zip_library().fopen_index(opened.archive, index, 0);
    if (!file) fail_open(opened.name, zip_library().strerror(opened.archive));
    // One byte of room beyond the limit tells a text that just fits from a longer one: with a
    // limit of 4096, a size of 4097 means too long, and the rest need not be read.
    std::string text(limit + 1, '\0');
    std::size_t size = 0;
    for (;;) {
        const zip_int64_t n = zip_library().fread(file, text.data() + size, text.size() - size);
        if (n < 0) {
            // Copied before the file is closed, as the message belongs to the file.
            const std::string reason = zip_library().file_strerror(file);
            zip_library().fclose(file);
            fail_open(opened.name, reason);
        }
        size += static_cast<std::size_t>(n);
        if (n == 0 || size == text.size()) break;
    }
    zip_library().fclose(file);
    if (size > limit) return std::nullopt;
    text.resize(size);
    return text;
}

/// Opens the archive on the descriptor and finds the entry main_entry.txt names.
void open_zip(Opened& opened) {
    try {
        // Asked for here first, so that a failure to get the library becomes an error about this
        // capture.
        zip_library();
    } catch (const std::runtime_error& error) {
        fail_open(opened.name, error.what());
    }
    // The archive closes its descriptor when discarded, while opened.fd may be borrowed from the
    // caller, so it gets a duplicate. Until fdopen succeeds the duplicate is still `copy`'s to
    // close.
    UniqueFd copy(::fcntl(opened.fd, F_DUPFD_CLOEXEC, 0));
    if (!copy) fail_open(opened.name, std::strerror(errno));
    int code = 0;
    opened.archive = zip_library().fdopen(copy.get(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!opened.archive) fail_open(opened.name, "the zip archive is damaged or cut short (" + zip_reason(code) + ")");
    copy.release();  // the archive's now: zip_discard closes it
    const zip_int64_t pointer = zip_library().name_locate(opened.archive, "main_entry.txt", 0);
    if (pointer < 0) fail_open(opened.name, "the zip archive holds no main_entry.txt");
    const auto text = read_small_entry(opened, static_cast<zip_uint64_t>(pointer), 4096);
    if (!text) fail_open(opened.name, "its main_entry.txt is too long to name an entry");
    // White space around the name, such as a closing line break, is no part of it.
    const std::string main = std::string(strip_unicode_space(decode_utf8_lossy(*text)));
    if (main.empty()) fail_open(opened.name, "its main_entry.txt names no entry");
    const zip_int64_t entry = zip_library().name_locate(opened.archive, main.c_str(), 0);
    if (entry < 0) {
        fail_open(opened.name,
                  "main_entry.txt names '" + visible_outside_text(main) + "', which the zip archive does not hold");
    }
    opened.entry = static_cast<zip_uint64_t>(entry);
    opened.kind = Opened::Kind::Zip;
}

bool starts_as_zip(std::string_view head) {
    // The length is tested first, so a shorter file is never indexed past its end. The second pair
    // of bytes is either that of a first entry or that of an archive without entries.
    return head.size() == 4 && head.starts_with("PK") &&
           ((head[2] == '\x03' && head[3] == '\x04') || (head[2] == '\x05' && head[3] == '\x06'));
}

/// Sorts out what the descriptor holds.
std::shared_ptr<Opened> classify(std::shared_ptr<Opened> opened) {
    struct stat status {};
    if (::fstat(opened->fd, &status) != 0) fail_open(opened->name, std::strerror(errno));
    if (S_ISDIR(status.st_mode)) fail_open(opened->name, "it is a directory");
    // Nothing is read from a stream to sort it, since its bytes could not be put back.
    if (!S_ISREG(status.st_mode)) {
        opened->kind = Opened::Kind::Stream;
        return opened;
    }
    // A descriptor may arrive partly read, and the capture then begins at its present position. A
    // failed lseek counts as position 0.
    const off_t here = ::lseek(opened->fd, 0, SEEK_CUR);
    opened->start = here > 0 ? here : 0;
    opened->kind = Opened::Kind::File;
    char head[4];
    ssize_t n = 0;
    do {
        n = ::pread(opened->fd, head, sizeof head, opened->start);
    } while (n < 0 && errno == EINTR);
    if (n < 0) fail_open(opened->name, std::strerror(errno));
    // Only a file taken from its very beginning can be a zip, because the archive is opened over
    // the whole file and not from `start`. Any other file is read as plain bytes.
    if (opened->start == 0 && starts_as_zip(std::string_view(head, static_cast<std::size_t>(n)))) open_zip(*opened);
    return opened;
}

}  // namespace

CaptureFile CaptureFile::open(const std::string& path) {
    UniqueFd fd(open_unless_interrupted(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) fail_open(path, std::strerror(errno));
    return CaptureFile(classify(std::make_shared<Opened>(path, std::move(fd))));
}

CaptureFile CaptureFile::from_descriptor(int fd, std::string name) {
    // The descriptor stays the caller's and has to remain open while the capture or one of its
    // sources reads from it.
    return CaptureFile(classify(std::make_shared<Opened>(std::move(name), fd)));
}

const std::string& CaptureFile::name() const { return opened_->name; }

bool CaptureFile::is_zip() const { return opened_->kind == Opened::Kind::Zip; }

bool CaptureFile::rewindable() const { return opened_->kind != Opened::Kind::Stream; }

std::optional<std::uint64_t> CaptureFile::file_size() const {
    struct stat status {};
    // Asked anew at each call, so a file that grows gives its present size. One cut to less than
    // `start` gives none, which keeps the subtraction from going negative.
    if (opened_->kind != Opened::Kind::File || ::fstat(opened_->fd, &status) != 0 || status.st_size < opened_->start) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(status.st_size - opened_->start);
}

std::unique_ptr<ByteSource> CaptureFile::stream() {
    switch (opened_->kind) {
        case Opened::Kind::Zip: return std::make_unique<ZipEntrySource>(opened_);
        case Opened::Kind::File: return std::make_unique<FileSource>(opened_);
        case Opened::Kind::Stream: break;
    }
    // Only a capture that is still a stream gets here. After keep_for_rereading it is a file, and
    // stream_taken no longer matters.
    if (opened_->stream_taken) throw std::logic_error("a stream capture is read only once");
    opened_->stream_taken = true;
    return std::make_unique<StreamSource>(opened_);
}

std::unique_ptr<InPlaceBytes> CaptureFile::in_place() {
    if (opened_->kind != Opened::Kind::File) return nullptr;
    // The mapping needs no share in opened_, since it stays valid after the descriptor is closed.
    // Null tells the caller to read through stream() instead.
    return MappedFile::map(opened_->fd, opened_->start);
}

void CaptureFile::keep_for_rereading(std::string_view head, ByteSource& rest) {
    // Files and zips can be read again as they are, so `rest` is left untouched for them.
    if (rewindable()) return;
    const char* tmpdir = std::getenv("TMPDIR");
    const std::string directory = tmpdir && *tmpdir ? tmpdir : "/tmp";
    const auto fail = [&](const char* what) {
        fail_open(opened_->name,
                  "cannot keep a copy in " + visible_outside_text(directory) + " for a second reading (" + what + ")");
    };
    std::string path = directory + "/droidtail-capture-XXXXXX";
    // mkostemp writes the real name into `path`, which the unlink then uses. With its name gone,
    // the file lasts only as long as a descriptor to it is open.
    UniqueFd copy(::mkostemp(path.data(), O_CLOEXEC));
    if (!copy) fail(std::strerror(errno));
    ::unlink(path.c_str());
    const auto write_all = [&](const char* data, std::size_t size) {
        while (size > 0) {
            // write may take fewer bytes than it was given, so the loop goes on from where it
            // stopped.
            const ssize_t n = ::write(copy.get(), data, size);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) fail(std::strerror(errno));
            data += n;
            size -= static_cast<std::size_t>(n);
        }
    };
    // `head` is what was already read from the stream, so it has to come before what `rest` still
    // gives.
    write_all(head.data(), head.size());
    std::vector<char> buffer(64 * 1024);
    while (const std::size_t n = rest.read(buffer.data(), buffer.size())) write_all(buffer.data(), n);
    // The capture changes only once the copy is complete, so a failure before this leaves it a
    // stream. `rest` has been read to its end by now, which matters because the descriptor behind
    // it may be given up here.
    opened_->owned = std::move(copy);
    opened_->fd = opened_->owned.get();
    // The writing left the file's position at its end, but readers use offsets of their own, so no
    // rewinding is needed.
    opened_->start = 0;
    opened_->kind = Opened::Kind::File;
}

std::size_t PrefixedSource::read(char* buffer, std::size_t size) {
    if (given_ < head_.size()) {
        // One read never joins the head and the rest: with 10 bytes of head left and room for 100,
        // it returns 10, and the next call goes to the rest.
        const std::size_t n = std::min(size, head_.size() - given_);
        std::memcpy(buffer, head_.data() + given_, n);
        given_ += n;
        return n;
    }
    return rest_->read(buffer, size);
}

bool CaptureLineSource::read_line(std::string_view& line) {
    std::string_view bytes;
    if (!reader_.read_line(bytes)) return false;
    line = take_line(bytes, reader_.facts(), decoded_[next_decoded_]);
    // Switches between the two buffers after a line that is not plain, so the next line is not
    // decoded over the one just handed out.
    if (!facts_.plain) next_decoded_ ^= 1u;
    // logcat's -v color: its sequences around the line are no part of the record.
    if (!facts_.plain && line.starts_with('\x1b')) [[unlikely]]
        line = without_logcat_colour(line);
    return true;
}

}  // namespace droidtail
