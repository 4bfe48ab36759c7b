// Feeds bytes to the line reader in reads of varied sizes and checks that it
// yields exactly the lines of a plain split of the same bytes (at LF, or at LF,
// CR LF and a lone CR), each with the facts its bytes have.
//
// Input: 10 control bytes, then the text.
//   0  bit 0 the line ends: LF alone, or any; bit 1 the copying read_line
//   1-8  read sizes, used in turn: n < 128 reads n + 1 bytes, n >= 128 (n - 127) KiB
//   9  the text is given 1 + (n mod 64) times over, so that reads cross the buffer's
//      size and long lines make it grow

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "input/byte_source.h"
#include "input/line_reader.h"
#include "utils/line_scan.h"

namespace droidtail::fuzz {
namespace {

bool contains(std::string_view text, std::string_view pair) { return text.find(pair) != std::string_view::npos; }

}  // namespace
}  // namespace droidtail::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace droidtail;
    using namespace droidtail::fuzz;

    ByteReader control(data, size);
    const std::uint8_t flags = control.next();
    const bool any_ends = flags & 1;
    const bool copying = flags & 2;
    // Reads of 1 to 128 bytes, or of 1 to 128 KiB.
    std::vector<std::size_t> sizes;
    for (int i = 0; i < 8; ++i) {
        const std::uint8_t size_byte = control.next();
        sizes.push_back(size_byte < 128 ? size_byte + 1u : (size_byte - 127u) * 1024u);
    }
    const std::size_t copies = 1 + control.next() % 64;
    std::string text;
    for (std::size_t i = 0; i < copies; ++i) text += control.rest();

    const std::vector<std::string_view> expected = split_lines(text, any_ends);
    LineReader reader(std::make_unique<SizedReads>(text, std::move(sizes)), any_ends ? LineEnds::Any : LineEnds::Lf);
    std::size_t count = 0;
    std::string copy;
    for (;;) {
        std::string_view line;
        if (copying) {
            if (!reader.read_line(copy)) break;
            line = copy;
        } else if (!reader.read_line(line)) {
            break;
        }
        require(count < expected.size(), "the reader yields a line past the last one", line);
        require(line == expected[count], "the reader's line differs from the split's", line);
        // The facts are exact: they come from the pass that found the line's end.
        const LineFacts& facts = reader.facts();
        const bool plain = std::all_of(line.begin(), line.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
        require(facts.plain == plain, "the line's plain fact is wrong", line);
        require(facts.may_start == contains(line, "St"), "the line's \"St\" fact is wrong", line);
        require(facts.may_hold_native_tags == contains(line, "Ge"), "the line's \"Ge\" fact is wrong", line);
        ++count;
    }
    require(count == expected.size(), "the reader ends before the last line",
            count < expected.size() ? expected[count] : std::string_view{});
    return 0;
}
