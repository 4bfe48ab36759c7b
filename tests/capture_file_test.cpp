/*
 * Checks that a capture hands over the same lines whether it comes from a plain file, the main
 * entry of a zip or an open descriptor, and that failures surface as a CaptureError naming the
 * capture. The tests write their inputs into a temporary directory, get a CaptureFile from open or
 * from_descriptor, then drain its stream() through lines_of or bytes_of, or look at the bytes
 * mapped by in_place(). Tests that pass a descriptor close it themselves, after the last use of
 * the capture.
 */
#include "input/capture_file.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <thread>

#include "output/interrupt.h"
#include "support/run_droidtail.h"
#include "support/zip_files.h"

namespace droidtail {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::StartsWith;
using testing::write_bytes;
using testing::write_zip;
using Lines = std::vector<std::string>;

class CaptureFileTest : public ::testing::Test {
protected:
    ~CaptureFileTest() override {
        std::error_code ignored;
        // The error_code overload reports a failed removal instead of throwing, since an exception
        // leaving a destructor would end the whole test program.
        fs::remove_all(dir_, ignored);
    }
    std::string file(const std::string& name) const { return dir_ + "/" + name; }

    std::string dir_ = testing::make_temp_dir();
};

Lines lines_of(std::unique_ptr<ByteSource> bytes) {
    CaptureLineSource source(std::move(bytes));
    Lines lines;
    std::string_view line;
    while (source.read_line(line)) lines.emplace_back(line);
    return lines;
}

std::string bytes_of(ByteSource& source) {
    std::string bytes;
    char buffer[1000];
    while (const std::size_t n = source.read(buffer, sizeof buffer)) bytes.append(buffer, n);
    return bytes;
}

// Gives the text of the CaptureError, or "(opened)" when nothing is thrown, so that an unexpected
// success shows as an ordinary mismatch. Another exception type passes through and fails the test.
std::string open_error(const std::string& path) {
    try {
        CaptureFile::open(path);
    } catch (const CaptureError& error) {
        return error.what();
    }
    return "(opened)";
}

TEST_F(CaptureFileTest, CannotBeOpenedWithAMessageThatNamesFileAndReason) {
    fs::create_directory(file("dir"));
    write_bytes(file("corrupt.zip"), std::string("PK\x03\x04", 4) + "not a zip at all, only its signature");
    write_zip(file("no-main.zip"), {{"bugreport.txt", "== dumpstate: x\n"}, {"version.txt", "2.0"}});
    // The archive does hold bugreport.txt, so its expected error also shows that a dangling name
    // is not replaced by some other entry.
    write_zip(file("gone.zip"), {{"main_entry.txt", "bugreport-gone.txt\n"}, {"bugreport.txt", "text"}});
    write_zip(file("empty-main.zip"), {{"main_entry.txt", " \n"}});
    // The lambda runs at once and yields the first half of a good archive. A zip keeps its
    // directory at the end, so the cut removes the end record while the opening signature stays.
    write_bytes(file("truncated.zip"), [&] {
        write_zip(file("whole.zip"), {{"main_entry.txt", "a.txt"}, {"a.txt", std::string(5000, 'a')}});
        std::string whole = testing::read_file(file("whole.zip"));
        return whole.substr(0, whole.size() / 2);
    }());

    const std::string prefix = "cannot open capture '" + dir_;
    EXPECT_EQ(open_error(file("missing.txt")), prefix + "/missing.txt': No such file or directory");
    EXPECT_EQ(open_error(file("dir")), prefix + "/dir': it is a directory");
    EXPECT_THAT(open_error(file("corrupt.zip")),
                StartsWith(prefix + "/corrupt.zip': the zip archive is damaged or cut short ("));
    EXPECT_THAT(open_error(file("truncated.zip")),
                StartsWith(prefix + "/truncated.zip': the zip archive is damaged or cut short ("));
    EXPECT_EQ(open_error(file("no-main.zip")), prefix + "/no-main.zip': the zip archive holds no main_entry.txt");
    EXPECT_EQ(open_error(file("gone.zip")),
              prefix + "/gone.zip': main_entry.txt names 'bugreport-gone.txt', which the zip archive does not hold");
    EXPECT_EQ(open_error(file("empty-main.zip")), prefix + "/empty-main.zip': its main_entry.txt names no entry");
}

TEST_F(CaptureFileTest, ZipFileAndStreamGiveTheLinesStandardInputGives) {
    // LF, CR LF and a lone CR end lines; undecodable bytes become U+FFFD; the last line needs no end.
    const std::string text = "first\nsecond\r\nthird\rbad \xFF byte\n\nlast";
    const Lines expected = {"first", "second", "third", "bad \xEF\xBF\xBD byte", "", "last"};
    // The line feed after the name in main_entry.txt is no part of the name: main.txt is found
    // only once it is stripped.
    write_zip(file("report.zip"), {{"version.txt", "2.0"}, {"main_entry.txt", "main.txt\n"}, {"main.txt", text}});
    write_bytes(file("log.txt"), text);

    auto zip = CaptureFile::open(file("report.zip"));
    EXPECT_TRUE(zip.is_zip());
    EXPECT_EQ(lines_of(zip.stream()), expected);
    auto plain = CaptureFile::open(file("log.txt"));
    EXPECT_FALSE(plain.is_zip());
    EXPECT_EQ(lines_of(plain.stream()), expected);

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::thread writer([&] {
        for (const char c : text) ASSERT_EQ(::write(fds[1], &c, 1), 1);  // a byte at a time, as a slow pipe gives it
        ::close(fds[1]);
    });
    auto piped = CaptureFile::from_descriptor(fds[0], "standard input");
    EXPECT_FALSE(piped.rewindable());
    EXPECT_EQ(lines_of(piped.stream()), expected);
    // A std::thread must be joined before it is destroyed, or the program terminates.
    writer.join();
    ::close(fds[0]);
}

TEST_F(CaptureFileTest, ZipEntryStreamsLinesLongerThanAnyChunk) {
    std::string text;
    Lines expected;
    for (int i = 0; i < 3000; ++i) {
        expected.push_back(std::to_string(i) +
                           std::string(static_cast<std::size_t>(i % 500 == 7 ? 70000 + i : i % 300), 'x'));
        text += expected.back() + (i % 2 ? "\r\n" : "\n");
    }
    write_zip(file("big.zip"), {{"main_entry.txt", "big.txt"}, {"big.txt", text}});
    auto zip = CaptureFile::open(file("big.zip"));
    EXPECT_EQ(lines_of(zip.stream()), expected);
}

TEST_F(CaptureFileTest, DamagedZipEntryIsAReadErrorNotAShortLog) {
    const std::string content(200000, 'q');
    write_zip(file("report.zip"), {{"main_entry.txt", "main.txt"}, {"main.txt", content}});
    std::string bytes = testing::read_file(file("report.zip"));
    // Zip header fields are little-endian. The casts to unsigned char keep a byte of 0x80 or more
    // from being sign-extended into the high bits.
    const auto u16 = [&](std::size_t at) {
        return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at]) |
                                        static_cast<unsigned char>(bytes[at + 1]) << 8);
    };
    // The compressed data of main.txt starts after its local header, name and extra field.
    std::size_t data = 0;
    for (std::size_t at = bytes.find("PK\x03\x04"); at != std::string::npos; at = bytes.find("PK\x03\x04", at + 4)) {
        // A local header has 30 fixed bytes, with the name's length at 26 and the extra field's at
        // 28. For main.txt the data thus starts at at + 30 + 8 + the extra length.
        if (bytes.compare(at + 30, u16(at + 26), "main.txt") == 0) data = at + 30 + u16(at + 26) + u16(at + 28);
    }
    ASSERT_NE(data, 0u);
    // Inverting changes all 36 bytes for certain. The headers and sizes stay as they were, so the
    // archive still opens and the damage shows only once the entry is read.
    for (std::size_t i = data + 4; i < data + 40; ++i) bytes[i] = static_cast<char>(~bytes[i]);
    write_bytes(file("damaged.zip"), bytes);

    auto zip = CaptureFile::open(file("damaged.zip"));
    auto stream = zip.stream();
    try {
        const std::string read = bytes_of(*stream);
        ADD_FAILURE() << "read " << read.size() << " bytes without an error";
    } catch (const CaptureError& error) {
        EXPECT_THAT(error.what(), StartsWith("cannot read capture '" + file("damaged.zip") + "': "));
    }
}

TEST_F(CaptureFileTest, FilesRewindAndAStreamIsKeptForASecondReading) {
    write_bytes(file("log.txt"), "skipped\nline one\nline two\n");
    {
        // A regular standard input is read from where its offset stands, every time.
        const int fd = ::open(file("log.txt").c_str(), O_RDONLY);
        // "skipped\n" is 8 bytes long, so reading starts at "line one".
        ASSERT_EQ(::lseek(fd, 8, SEEK_SET), 8);
        auto capture = CaptureFile::from_descriptor(fd, "standard input");
        EXPECT_TRUE(capture.rewindable());
        EXPECT_THAT(lines_of(capture.stream()), ElementsAre("line one", "line two"));
        EXPECT_THAT(lines_of(capture.stream()), ElementsAre("line one", "line two"));
        ::close(fd);
    }

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string text = "head\nrest of it\n";
    // The text is short enough to fit in the pipe's buffer, so it can be written before anyone
    // reads and needs no second thread.
    ASSERT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fds[1]);
    auto piped = CaptureFile::from_descriptor(fds[0], "standard input");
    auto stream = piped.stream();
    char head[5];
    ASSERT_EQ(stream->read(head, 5), 5u);
    // The five bytes "head\n" have already left the pipe, so they are handed back along with the
    // stream that yields the rest. Without them a second reading would start at "rest of it".
    piped.keep_for_rereading(std::string_view(head, 5), *stream);
    EXPECT_TRUE(piped.rewindable());
    EXPECT_THAT(lines_of(piped.stream()), ElementsAre("head", "rest of it"));
    EXPECT_THAT(lines_of(piped.stream()), ElementsAre("head", "rest of it"));
    ::close(fds[0]);
}

TEST_F(CaptureFileTest, ARegularFileIsMappedInPlaceFromItsOffsetAndOnlyThat) {
    // Two pages exactly, read from an offset past the first page: what follows
    // the last byte must still be readable, as zeros.
    std::string text = std::string(4100, 'a') + "\nline one\n";
    // The text holds 4100 + 10 = 4110 bytes so far; 4081 letters and a line feed bring it to 8192.
    text += std::string(8192 - text.size() - 1, 'b') + "\n";
    write_bytes(file("log.txt"), text);
    const int fd = ::open(file("log.txt").c_str(), O_RDONLY);
    // Offset 4101 is just past the first line feed and 5 bytes into the second page. A mapping has
    // to start on a page boundary, so bytes() must skip those 5 bytes.
    ASSERT_EQ(::lseek(fd, 4101, SEEK_SET), 4101);
    auto capture = CaptureFile::from_descriptor(fd, "standard input");
    const auto mapped = capture.in_place();
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(mapped->bytes(), std::string_view(text).substr(4101));
    const char* end = mapped->bytes().data() + mapped->bytes().size();
    EXPECT_EQ(std::count(end, end + mapped->padding(), '\0'), static_cast<std::ptrdiff_t>(mapped->padding()));
    // The pages given back as the pass goes are the file's still, should they be read again.
    mapped->passed(mapped->bytes().size());
    EXPECT_EQ(mapped->bytes(), std::string_view(text).substr(4101));
    ::close(fd);

    // An empty file, a zip and a pipe give no mapping, and callers have to be ready for the null
    // pointer.
    write_bytes(file("empty.txt"), "");
    EXPECT_EQ(CaptureFile::open(file("empty.txt")).in_place(), nullptr);
    write_zip(file("report.zip"), {{"main_entry.txt", "main.txt"}, {"main.txt", text}});
    EXPECT_EQ(CaptureFile::open(file("report.zip")).in_place(), nullptr);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[1]);
    EXPECT_EQ(CaptureFile::from_descriptor(fds[0], "standard input").in_place(), nullptr);
    ::close(fds[0]);
}

// A mapped file cut short under a pass faults where a read would end early:
// under BusErrorExit the run ends with its message and status 1, not a crash.
TEST_F(CaptureFileTest, AMappedFileCutShortEndsTheRunWithItsMessage) {
    write_bytes(file("log.txt"), std::string(3 * 4096, 'a'));
    // The statement runs in a child process, so the exit does not end the test program. The file
    // is mapped before it is truncated, and the volatile read keeps the compiler from dropping the
    // access that faults.
    EXPECT_EXIT(
        {
            auto capture = CaptureFile::open(file("log.txt"));
            const auto mapped = capture.in_place();
            const BusErrorExit cut_short("droidtail: cut short\n");
            ::truncate(file("log.txt").c_str(), 0);
            volatile char last = mapped->bytes().back();
            (void)last;
        },
        ::testing::ExitedWithCode(1), "droidtail: cut short");
}

}  // namespace
}  // namespace droidtail
