#pragma once

#include <string>
#include <vector>

#include "output/writer.h"

namespace droidtail::testing {

/// A writer that keeps what it receives: each write call, and how often it was flushed.
class CaptureWriter : public Writer {
public:
    CaptureWriter(std::optional<int> width, bool show_colors) : Writer(width, show_colors) {}
    void write(std::string_view text) override {
        writes.emplace_back(text);
        transcript += text;
    }
    void flush() override {
        ++flushes;
        transcript += "|flush|";
    }

    std::string text() const {
        std::string all;
        for (const auto& piece : writes) all += piece;
        return all;
    }

    std::vector<std::string> writes;
    std::string transcript;  ///< every write in order, each flush marked "|flush|"
    int flushes = 0;
};

}  // namespace droidtail::testing
