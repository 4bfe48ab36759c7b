#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "input/byte_source.h"
#include "output/writer.h"

namespace droidtail::fuzz {

/// Stops the run with a report: libFuzzer keeps the input that got here.
[[noreturn]] inline void fail(std::string_view what, std::string_view detail = {}) {
    std::fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(what.size()), what.data());
    if (!detail.empty()) {
        std::fprintf(stderr, "  detail (%zu bytes): ", detail.size());
        for (unsigned char byte : detail.substr(0, 600)) {
            if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
                std::fputc(byte, stderr);
            } else {
                std::fprintf(stderr, "\\x%02x", byte);
            }
        }
        std::fputc('\n', stderr);
    }
    std::abort();
}

inline void require(bool holds, std::string_view what, std::string_view detail = {}) {
    if (!holds) fail(what, detail);
}

/// Reads the control bytes at the front of an input; a short input reads zeros.
class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t next() { return offset_ < size_ ? data_[offset_++] : 0; }
    std::string_view rest() const {
        return offset_ < size_ ? std::string_view(reinterpret_cast<const char*>(data_) + offset_, size_ - offset_)
                               : std::string_view{};
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t offset_ = 0;
};

/// `text` given in reads of `sizes` bytes in turn (each at least 1), so that
/// what is read crosses the reader's buffers at the places the input chooses.
class SizedReads : public ByteSource {
public:
    SizedReads(std::string_view text, std::vector<std::size_t> sizes) : text_(text), sizes_(std::move(sizes)) {}
    std::size_t read(char* buffer, std::size_t size) override {
        require(size > 0, "the reader asked for a read of no bytes");
        const std::size_t n = std::min({size, sizes_[next_++ % sizes_.size()], text_.size() - given_});
        std::memcpy(buffer, text_.data() + given_, n);
        given_ += n;
        return n;
    }

private:
    std::string_view text_;
    std::vector<std::size_t> sizes_;
    std::size_t next_ = 0;
    std::size_t given_ = 0;
};

/// A writer that keeps every write and counts its flushes.
class CaptureWriter : public Writer {
public:
    CaptureWriter(std::optional<int> width, bool show_colors) : Writer(width, show_colors) {}
    void write(std::string_view text) override { writes.emplace_back(text); }
    void flush() override { ++flushes; }

    std::vector<std::string> writes;
    std::size_t flushes = 0;
};

/// `text` split into lines without their ends: at LF alone, or also at CR LF
/// and a lone CR (`any_ends`). A last line without an end counts when it is not empty.
inline std::vector<std::string_view> split_lines(std::string_view text, bool any_ends) {
    std::vector<std::string_view> lines;
    std::size_t begin = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\n' && !(any_ends && c == '\r')) continue;
        lines.push_back(text.substr(begin, i - begin));
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        begin = i + 1;
    }
    if (begin < text.size()) lines.push_back(text.substr(begin));
    return lines;
}

/// True when `text` is well-formed UTF-8 (no surrogates, no overlong forms).
inline bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t code = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto byte = static_cast<unsigned char>(text[i + k]);
            if ((byte & 0xC0) != 0x80) return false;
            code = (code << 6) | (byte & 0x3F);
        }
        if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF))) return false;
        if (code >= 0xD800 && code <= 0xDFFF) return false;
        i += length;
    }
    return true;
}

}  // namespace droidtail::fuzz
