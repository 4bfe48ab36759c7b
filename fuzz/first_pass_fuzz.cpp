// The first pass over a capture (for_each_marked_line) in each of its forms:
// read through a buffer in reads of varied sizes or looked at in place, a
// marker at a time or sixty-four bytes a step (where the processor has AVX2).
// Each must visit exactly the lines of a plain split (at LF, CR LF and a lone
// CR) that hold a marker, with their numbers, in order; and stop where the
// visit asks it to.
//
// Input: 4 control bytes, then the markers and the text.
//   0  how many markers (n mod 6), each one line of the input's start (cut at a CR)
//   1  the visit asks to stop after n + 1 marked lines
//   2-3  read sizes of the buffered form, used in turn: n + 1 bytes
//   the text is what follows the markers, given 1 + (its first byte mod 8) times over

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "input/byte_source.h"
#include "input/marked_lines.h"
#include "utils/line_scan.h"

namespace droidtail::fuzz {
namespace {

/// The text in memory followed by zeros, as a mapped capture is.
class TextInPlace : public InPlaceBytes {
public:
    explicit TextInPlace(std::string_view text)
        : text_(std::string(text) + std::string(PADDING, '\0')), size_(text.size()) {}
    std::string_view bytes() const override { return std::string_view(text_).substr(0, size_); }
    std::size_t padding() const override { return PADDING; }
    void passed(std::size_t offset) override {
        require(offset <= size_ && offset >= passed_, "the search passed an offset out of order");
        passed_ = offset;
    }

private:
    static constexpr std::size_t PADDING = 4096;
    std::string text_;
    std::size_t size_;
    std::size_t passed_ = 0;
};

using Visited = std::vector<std::pair<std::size_t, std::string>>;

std::string describe(const Visited& visited) {
    std::string text;
    for (const auto& [index, line] : visited) text += std::to_string(index) + ":" + line + "\n";
    return text;
}

}  // namespace
}  // namespace droidtail::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace droidtail;
    using namespace droidtail::fuzz;

    ByteReader control(data, size);
    const std::size_t marker_count = control.next() % 6;
    const std::uint8_t stop_at = control.next();
    const std::size_t first_read = control.next() + 1u;
    const std::size_t second_read = control.next() + 1u;
    std::string_view rest = control.rest();
    std::vector<std::string_view> markers;
    for (std::size_t i = 0; i < marker_count && !rest.empty(); ++i) {
        const std::size_t end = rest.find('\n');
        // A marker holds no line end: a capture's markers are names and texts of one line.
        const std::string_view marker = rest.substr(0, end);
        markers.push_back(marker.substr(0, marker.find('\r')));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    const std::size_t copies = rest.empty() ? 1 : 1 + static_cast<unsigned char>(rest.front()) % 8;
    std::string text;
    for (std::size_t i = 0; i < copies; ++i) text += rest;

    // What a plain walk over the lines finds: a line is marked when it holds a non-empty marker.
    Visited expected;
    const std::vector<std::string_view> lines = split_lines(text, true);
    for (std::size_t index = 0; index < lines.size() && expected.size() < stop_at + 1u; ++index) {
        for (const std::string_view marker : markers) {
            if (!marker.empty() && lines[index].find(marker) != std::string_view::npos) {
                expected.emplace_back(index, std::string(lines[index]));
                break;
            }
        }
    }
    // The visit that asks to stop is the last one.
    const auto search = [&](auto& source, bool wide) {
        Visited visited;
        for_each_marked_line(
            source, markers,
            [&](std::size_t index, std::string_view line) {
                visited.emplace_back(index, std::string(line));
                return visited.size() <= stop_at;
            },
            wide);
        return visited;
    };
    for (const bool wide : {false, wide_line_scan_runs_here()}) {
        SizedReads buffered(text, {first_read, second_read});
        const Visited read = search(buffered, wide);
        require(read == expected,
                wide ? "the wide buffered search differs from a plain split"
                     : "the narrow buffered search differs from a plain split",
                describe(read) + "--- expected:\n" + describe(expected));
        TextInPlace mapped(text);
        const Visited in_place = search(mapped, wide);
        require(in_place == expected,
                wide ? "the wide search in place differs from a plain split"
                     : "the narrow search in place differs from a plain split",
                describe(in_place) + "--- expected:\n" + describe(expected));
    }
    return 0;
}
