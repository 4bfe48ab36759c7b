/*
 * Recognises stack frame lines of several kinds by scanning them by hand and cuts them into views
 * of the caller's text, so nothing is copied and the results live only as long as that text.
 * Leading blanks are skipped, trailing blanks and a carriage return dropped, and a line that
 * breaks the expected shape gives an empty result. The Java test and the Java cutting share one
 * matcher, so they agree on which lines are frames; Java and symbolized frames also share the
 * number cutter.
 */
#include "utils/frame_text.h"

#include <cstring>

namespace droidtail {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string_view trim_end(std::string_view text) {
    while (!text.empty() && (is_blank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

/// Whether `text` holds `a` or `b`: a byte search for each, many bytes a step.
bool holds_either(std::string_view text, char a, char b) {
    return std::memchr(text.data(), a, text.size()) != nullptr || std::memchr(text.data(), b, text.size()) != nullptr;
}

/// `text` cut at its last ':' when a number that fits follows it: the part
/// before, and the number. The digits are read from the end: a frame's line is short.
std::string_view cut_number(std::string_view text, std::optional<std::int32_t>& number) {
    // For "Main.kt:12" the walk stops at the '1', so two digits are read and "Main.kt" is
    // returned.
    std::size_t at = text.size();
    while (at > 0 && is_digit(text[at - 1])) --at;
    const std::size_t digits = text.size() - at;
    // On each refusal the text comes back whole and `number` stays untouched, which callers read
    // as no number. Ten digits are enough for INT32_MAX and keep the sum far from overflowing 64
    // bits; 2147483648 passes here but fails the range test below.
    if (digits == 0 || digits > 10 || at == 0 || text[at - 1] != ':') return text;
    std::int64_t value = 0;
    for (std::size_t i = at; i < text.size(); ++i) value = value * 10 + (text[i] - '0');
    if (value > INT32_MAX) return text;
    number = static_cast<std::int32_t>(value);
    return text.substr(0, at - 1);
}

/// java_frame_call, with where the frame's blanks end.
std::string_view frame_call(std::string_view message, std::size_t& first) {
    first = 0;
    while (first < message.size() && is_blank(message[first])) ++first;
    if (message.size() - first < 3 || message[first] != 'a' || message[first + 1] != 't' || message[first + 2] != ' ') {
        return {};
    }
    const std::string_view call = trim_end(message.substr(first + 3));
    const std::size_t open = call.find('(');
    // A ')' at the very end, after the '(', keeps call.size() - open - 2 from going below zero;
    // "a.b()" gives exactly zero, an empty `where`.
    if (open == std::string_view::npos || open == 0 || call.back() != ')') return {};
    const std::string_view name = call.substr(0, open);
    const std::string_view where = call.substr(open + 1, call.size() - open - 2);
    // The dot is required here, so parse_java_frame can cut at it without testing what rfind
    // returns.
    if (holds_either(name, ' ', '\t') || name.find('.') == std::string_view::npos || holds_either(where, '(', ')')) {
        return {};
    }
    return call;
}

}  // namespace

std::string_view java_frame_call(std::string_view message) {
    std::size_t first = 0;
    return frame_call(message, first);
}

std::string_view mono_frame_method(std::string_view message) {
    std::size_t first = 0;
    while (first < message.size() && is_blank(message[first])) ++first;
    std::string_view text = trim_end(message.substr(first));
    if (!text.starts_with("at ")) return {};
    text.remove_prefix(3);
    const std::size_t open = text.find(" (");
    if (open == std::string_view::npos || open == 0) return {};
    const std::string_view method = text.substr(0, open);
    // The first ')' closes the arguments, so what follows can be tested against the known
    // continuations; a line of prose such as "at a.b (c) failed" is refused by that test.
    const std::size_t close = text.find(')', open);
    if (holds_either(method, ' ', '\t') || method.find('.') == std::string_view::npos ||
        close == std::string_view::npos) {
        return {};
    }
    // After the arguments: nothing, the IL offset ("[0x00012]" or "<0x…>"), or the place (" in FILE:LINE").
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(" [0x") && !rest.starts_with(" <0x") && !rest.starts_with(" in ")) return {};
    return method;
}

std::optional<JavaFrame> parse_java_frame(std::string_view message) {
    std::size_t first = 0;
    const std::string_view call = frame_call(message, first);
    if (call.empty()) return std::nullopt;
    JavaFrame frame;
    frame.indent = message.substr(0, first);
    frame.call = call;
    const std::size_t open = call.find('(');
    // Searching back from the '(' ignores the dots in the file name: "a.Main.run(Main.kt:12)"
    // splits into "a.Main" and "run".
    const std::size_t dot = call.rfind('.', open);
    frame.class_name = call.substr(0, dot);
    frame.method = call.substr(dot + 1, open - dot - 1);
    frame.where = call.substr(open + 1, call.size() - open - 2);
    frame.file = cut_number(frame.where, frame.line);
    return frame;
}

std::optional<NativeFrame> parse_native_frame(std::string_view message) {
    NativeFrame frame;
    std::size_t pos = 0;
    // Moves `pos` over the bytes that pass the test and tells whether there were any; optional
    // blanks ignore the answer, required parts return on it.
    const auto skip = [&](auto wanted) {
        const std::size_t from = pos;
        while (pos < message.size() && wanted(message[pos])) ++pos;
        return pos > from;
    };
    skip(is_blank);
    frame.indent = message.substr(0, pos);
    if (pos >= message.size() || message[pos] != '#') return std::nullopt;
    const std::size_t number = ++pos;
    if (!skip(is_digit)) return std::nullopt;
    frame.number = message.substr(number, pos - number);
    if (!skip(is_blank)) return std::nullopt;
    // Without the word the address must start right here; 'p' is no hex digit, so a "pc" with no
    // blank after it fails below.
    if (message.compare(pos, 2, "pc") == 0 && pos + 2 < message.size() && is_blank(message[pos + 2])) {
        frame.pc_word = true;
        pos += 2;
        skip(is_blank);
    }
    const std::size_t address = pos;
    if (!skip(is_hex)) return std::nullopt;
    frame.address = message.substr(address, pos - address);
    if (!skip(is_blank)) return std::nullopt;
    // The path runs to the first " (" (the offset in an APK, the symbol, the build ID) or the end.
    std::string_view rest = trim_end(message.substr(pos));
    const std::size_t paren = rest.find(" (");
    frame.path = trim_end(rest.substr(0, paren));
    if (frame.path.empty()) return std::nullopt;
    if (paren == std::string_view::npos) return frame;
    rest.remove_prefix(paren + 1);
    constexpr std::string_view BUILD_ID = "(BuildId: ";
    // The build ID is taken off the right end first, together with whatever follows it, so that
    // the symbol's closing ')' can be the last byte when the outer pair is tested.
    if (const std::size_t at = rest.rfind(BUILD_ID); at != std::string_view::npos) {
        std::size_t end = at + BUILD_ID.size();
        while (end < rest.size() && is_hex(rest[end])) ++end;
        frame.build_id = rest.substr(at + BUILD_ID.size(), end - at - BUILD_ID.size());
        rest = trim_end(rest.substr(0, at));
    }
    constexpr std::string_view OFFSET = "(offset ";
    // "(offset 0x1000) (abort+64)" gives the offset "0x1000" and leaves "(abort+64)" for the
    // symbol.
    if (rest.starts_with(OFFSET)) {
        const std::size_t close = rest.find(')');
        if (close != std::string_view::npos) {
            frame.offset = rest.substr(OFFSET.size(), close - OFFSET.size());
            rest = rest.substr(close + 1);
            while (!rest.empty() && is_blank(rest.front())) rest.remove_prefix(1);
        }
    }
    // The symbol's own parentheses (a C++ signature) stay in it: only the outer pair is taken off.
    if (rest.size() >= 2 && rest.front() == '(' && rest.back() == ')') frame.symbol = rest.substr(1, rest.size() - 2);
    return frame;
}

std::optional<SymbolizedLine> parse_symbolized_line(std::string_view line) {
    std::size_t first = 0;
    while (first < line.size() && is_blank(line[first])) ++first;
    if (line.compare(first, SYMBOLIZED_ARROW.size(), SYMBOLIZED_ARROW) != 0) return std::nullopt;
    SymbolizedLine frame;
    frame.call = trim_end(line.substr(first + SYMBOLIZED_ARROW.size()));
    // The function may hold blanks (a C++ signature); the location is the last word.
    const std::size_t space = frame.call.rfind(' ');
    if (space == std::string_view::npos || space == 0) return std::nullopt;
    frame.function = frame.call.substr(0, space);
    std::optional<std::int32_t> last;
    // Numbers come off from the right, so the first one cut is the column only if a second
    // follows: "a.cpp:12:5" gives 5 in `last` and 12 in `before`, while "a.cpp:12" gives just 12
    // in `last`, which then becomes the line.
    std::string_view file = cut_number(frame.call.substr(space + 1), last);
    std::optional<std::int32_t> before;
    if (last) file = cut_number(file, before);
    // "FILE:LINE:COLUMN", or "FILE:LINE" when the column is not known.
    frame.line = before ? before : last;
    if (before) frame.column = last;
    frame.file = file;
    if (frame.file.empty()) return std::nullopt;
    return frame;
}

}  // namespace droidtail
