// Opens the input as a capture through a memory file, as -f opens a file: a
// zip through libzip, a bug report read once for its summary and again for its
// log, any other text as it is. Checks that the lines it yields are lines of the
// input's text (the zip's main entry, read here with libzip on its own), in
// their order: all of them for a plain capture, only lines of its sections (no
// heading or closing line) for a report; logcat's colour around a capture's
// line (-v color) is no part of it. A text that fits a pipe is read from
// one too, as standard input is, and must yield the same lines. Memory is
// bounded by the fuzzer's limits; a capture that cannot be read may only throw
// CaptureError.
//
// Input: the file's bytes.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zip.h>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "input/bugreport.h"
#include "input/capture_file.h"
#include "input/capture_formats.h"
#include "input/pasted_formats.h"
#include "input/studio_export.h"
#include "input/studio_text.h"
#include "utils/text.h"
#include "utils/unique_fd.h"

namespace droidtail::fuzz {
namespace {

/// A main entry larger than this is not read here: its lines are not compared.
constexpr zip_uint64_t MAX_ENTRY_READ = 8u << 20;

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        require(n > 0, "cannot write the input to its file");
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

/// The whole of entry `index`, or nullopt when it cannot be read or is too large.
std::optional<std::string> read_entry(zip_t* archive, zip_int64_t index) {
    zip_stat_t stat;
    if (index < 0 || zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0 ||
        !(stat.valid & ZIP_STAT_SIZE) || stat.size > MAX_ENTRY_READ) {
        return std::nullopt;
    }
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
    if (!file) return std::nullopt;
    std::string text(stat.size + 1, '\0');
    std::size_t size = 0;
    zip_int64_t n = 0;
    while ((n = zip_fread(file, text.data() + size, text.size() - size)) > 0) size += static_cast<std::size_t>(n);
    zip_fclose(file);
    if (n < 0 || size > stat.size) return std::nullopt;
    text.resize(size);
    return text;
}

/// The text of the main entry that the zip's main_entry.txt names, read apart
/// from the capture code; nullopt when it cannot be had.
std::optional<std::string> main_entry_text(std::string_view bytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!source) return std::nullopt;
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    zip_error_fini(&error);
    if (!archive) {
        zip_source_free(source);
        return std::nullopt;
    }
    std::optional<std::string> text;
    if (const auto pointer = read_entry(archive, zip_name_locate(archive, "main_entry.txt", 0))) {
        const std::string name(strip_unicode_space(decode_utf8_lossy(*pointer)));
        if (!name.empty()) text = read_entry(archive, zip_name_locate(archive, name.c_str(), 0));
    }
    zip_discard(archive);
    return text;
}

struct Reading {
    std::vector<std::string> lines;
    bool report = false;
    bool failed = false;  ///< CaptureError, at the opening or while reading
};

/// Every line the capture on `fd` yields.
Reading read_all(int fd) {
    Reading reading;
    try {
        Capture capture = read_capture(CaptureFile::from_descriptor(fd, "fuzz input"));
        reading.report = capture.report.has_value();
        std::string_view line;
        while (capture.lines->read_line(line)) reading.lines.emplace_back(line);
    } catch (const CaptureError&) {
        reading.failed = true;
    }
    return reading;
}

/// Checks that `reading` holds lines of `text` in their order, every one of them unless it is a report.
void check_lines_of(const Reading& reading, std::string_view text) {
    // Each line decoded; a capture's without logcat's colour around it (-v color), a report's as it is.
    std::vector<std::string> expected;
    std::vector<std::string> uncoloured;
    for (const std::string_view line : split_lines(text, true)) {
        expected.push_back(decode_utf8_lossy(line));
        uncoloured.emplace_back(without_logcat_colour(expected.back()));
    }
    if (!reading.report && !reading.failed) {
        if (starts_as_json(text)) return;  // an Android Studio export: its lines are made from its messages
        if (reading.lines == uncoloured) return;
        // Lines copied from Android Studio: a message's later lines get the columns of its first.
        require(holds_studio_line(text) && reading.lines.size() == expected.size(),
                "a plain capture does not yield its lines as they are",
                reading.lines.empty() ? std::string_view{} : reading.lines.back());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const std::string_view line = uncoloured[i];
            const std::string_view text_of = line.substr(std::min(line.find_first_not_of(' '), line.size()));
            require(reading.lines[i] == line || std::string_view(reading.lines[i]).ends_with(text_of),
                    "a copied message's line is not its text after columns", reading.lines[i]);
        }
        return;
    }
    std::size_t next = 0;
    for (const std::string& line : reading.lines) {
        while (next < expected.size() && expected[next] != line && uncoloured[next] != line) ++next;
        require(next < expected.size(), "a line yielded is no line of the input, or out of order", line);
        ++next;
        require(!reading.report || !line.starts_with("------ ") || !is_section_line(line),
                "a report yields a section's heading or closing line", line);
    }
}

}  // namespace
}  // namespace droidtail::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace droidtail;
    using namespace droidtail::fuzz;

    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const UniqueFd file(::memfd_create("capture", MFD_CLOEXEC));
    require(static_cast<bool>(file), "memfd_create failed");
    write_all(file.get(), bytes);
    require(::lseek(file.get(), 0, SEEK_SET) == 0, "cannot rewind the memory file");
    const Reading from_file = read_all(file.get());

    const bool zip = bytes.starts_with("PK\x03\x04") || bytes.starts_with(std::string_view("PK\x05\x06", 4));
    if (!zip) {
        check_lines_of(from_file, bytes);
    } else if (const auto text = main_entry_text(bytes)) {
        check_lines_of(from_file, *text);
    }

    // Standard input is a stream: a report on it is first kept in a temporary file.
    int ends[2];
    if (zip || from_file.failed || size >= 65536 || ::pipe2(ends, O_CLOEXEC) != 0) return 0;
    UniqueFd read_end(ends[0]);
    {
        const UniqueFd write_end(ends[1]);
        write_all(write_end.get(), bytes);
    }
    const Reading from_pipe = read_all(read_end.get());
    require(!from_pipe.failed && from_pipe.report == from_file.report && from_pipe.lines == from_file.lines,
            "a pipe yields other lines than a file of the same bytes", bytes);
    return 0;
}
