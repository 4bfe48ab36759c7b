// Indexes the input as a ProGuard/R8 mapping and retraces frames and exception
// lines made from its own names (each class's obfuscated name, each method's
// with lines inside, at the edges of and outside its ranges), and every line of
// the input read as a message too. Whatever the mapping holds, every line
// retraced is valid UTF-8, and one retraced from a message with no control
// character has none either: a mapping's controls and escapes are shown as their pictures.
//
// Input: the mapping's bytes.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "decode/mapping_index.h"
#include "decode/retrace.h"
#include "fuzz_support.h"
#include "utils/text.h"

namespace droidtail::fuzz {
namespace {

/// Whether `text` holds a control character a terminal acts on: C0 (a tab
/// aside), DEL or C1. `text` is valid UTF-8.
bool has_controls(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return true;
        if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) return true;
    }
    return false;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

/// The messages to retrace: frames and exception lines of the mapping's own names, and its lines.
std::vector<std::string> messages_of(std::string_view mapping) {
    std::vector<std::string> messages;
    std::string obfuscated_class;
    for (std::string_view line : split_lines(mapping, false)) {
        messages.emplace_back(line);
        const std::size_t arrow = line.find(" -> ");
        if (arrow == std::string_view::npos) continue;
        const bool member = !line.empty() && (line.front() == ' ' || line.front() == '\t');
        if (!member) {
            std::string_view name = trimmed(line.substr(arrow + 4));
            if (!name.empty() && name.back() == ':') name.remove_suffix(1);
            obfuscated_class = std::string(trimmed(name));
            messages.push_back("Caused by: " + obfuscated_class + ": it broke");
            messages.push_back(obfuscated_class + ": it broke");
            messages.push_back("\tat " + obfuscated_class + ".x(Unknown Source)");
            continue;
        }
        const std::string method(trimmed(line.substr(arrow + 4)));
        std::int64_t first = 1;
        std::string_view left = trimmed(line.substr(0, arrow));
        std::from_chars(left.data(), left.data() + left.size(), first);
        for (const std::int64_t line_number :
             {first - 1, first, first + 1, std::int64_t{2147483647}, std::int64_t{0}}) {
            messages.push_back("    at " + obfuscated_class + "." + method +
                               "(SourceFile:" + std::to_string(line_number) + ")");
        }
        messages.push_back("    at " + obfuscated_class + "." + method + "(Native Method)");
    }
    return messages;
}

}  // namespace
}  // namespace droidtail::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace droidtail;
    using namespace droidtail::fuzz;

    const std::string_view mapping(reinterpret_cast<const char*>(data), size);
    MappingIndex index;
    index.add_text(std::string(mapping));
    const Retracer retracer(index);
    std::vector<std::string> lines;
    std::string retraced;
    for (const std::string& raw : messages_of(mapping)) {
        // A log line reaches the decoder decoded.
        const std::string message = decode_utf8_lossy(raw);
        const bool plain = !has_controls(message);
        if (retracer.frame(message, lines)) {
            require(!lines.empty(), "a frame retraced into no line", message);
            for (const std::string& line : lines) {
                require(is_valid_utf8(line), "a retraced frame is not valid UTF-8", line);
                require(!plain || !has_controls(line), "a retraced frame holds a control character", line);
            }
        }
        for (const bool first_line : {false, true}) {
            if (!retracer.exception(message, first_line, retraced)) continue;
            require(is_valid_utf8(retraced), "a retraced exception is not valid UTF-8", retraced);
            require(!plain || !has_controls(retraced), "a retraced exception holds a control character", retraced);
        }
    }
    return 0;
}
