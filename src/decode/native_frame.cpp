/*
 * Cuts one log message into the parts of a native stack frame in a single forward scan. A cursor
 * passes the blanks, the frame number, an optional "pc" and the address, and the message is
 * refused at the first required part that does not fit. The path and the build ID are then
 * searched for in what remains. The parts view the message, so its text must outlive the result.
 */
#include "decode/native_frame.h"

namespace droidtail {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

std::optional<NativeFrame> parse_native_frame(std::string_view message) {
    NativeFrame frame;
    std::size_t pos = 0;
    // Tells whether the cursor moved: required parts test the result, optional ones ignore it.
    const auto skip = [&](auto wanted) {
        const std::size_t from = pos;
        while (pos < message.size() && wanted(message[pos])) ++pos;
        return pos > from;
    };
    skip(is_blank);
    frame.indent = message.substr(0, pos);
    if (pos >= message.size() || message[pos] != '#') return std::nullopt;
    ++pos;
    if (!skip(is_digit) || !skip(is_blank)) return std::nullopt;
    if (message.compare(pos, 2, "pc") == 0 && pos + 2 < message.size() && is_blank(message[pos + 2])) {
        pos += 2;
        skip(is_blank);
    }
    const std::size_t address = pos;
    if (!skip(is_hex)) return std::nullopt;
    frame.address = message.substr(address, pos - address);
    if (!skip(is_blank)) return std::nullopt;
    // The path runs to the first " (" (the symbol, the offset in an APK, the build ID) or the end.
    std::string_view rest = message.substr(pos);
    const std::size_t paren = rest.find(" (");
    frame.path = rest.substr(0, paren);
    while (!frame.path.empty() && (is_blank(frame.path.back()) || frame.path.back() == '\r'))
        frame.path.remove_suffix(1);
    if (frame.path.empty()) return std::nullopt;
    constexpr std::string_view BUILD_ID = "(BuildId: ";
    // Searched from the end, so the last build ID counts: "(abort+164) (BuildId: ab12)" gives
    // "ab12".
    if (const std::size_t at = rest.rfind(BUILD_ID); at != std::string_view::npos) {
        std::size_t end = at + BUILD_ID.size();
        while (end < rest.size() && is_hex(rest[end])) ++end;
        frame.build_id = rest.substr(at + BUILD_ID.size(), end - at - BUILD_ID.size());
    }
    return frame;
}

}  // namespace droidtail
