#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "input/byte_source.h"

namespace droidtail::testing {

/// `text`, at most `step` bytes a read, as a slow pipe gives it.
class Trickle : public ByteSource {
public:
    Trickle(std::string text, std::size_t step) : text_(std::move(text)), step_(step) {}
    std::size_t read(char* buffer, std::size_t size) override {
        const std::size_t n = std::min({size, step_, text_.size() - given_});
        std::memcpy(buffer, text_.data() + given_, n);
        given_ += n;
        return n;
    }

private:
    std::string text_;
    std::size_t step_;
    std::size_t given_ = 0;
};

}  // namespace droidtail::testing
