#include "view/page_text.h"

#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "utils/text.h"

namespace droidtail {

namespace {

constexpr char HEX[] = "0123456789abcdef";

void append_u_escape(std::string& out, unsigned value) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += HEX[(value >> shift) & 0xF];
}

/// Whether `text` at `i` holds U+2028 or U+2029, which old JavaScript read as line ends.
bool is_line_separator(std::string_view text, std::size_t i) {
    return i + 2 < text.size() && text[i] == '\xE2' && text[i + 1] == '\x80' &&
           (text[i + 2] == '\xA8' || text[i + 2] == '\xA9');
}

/// Whether `text` at `i` holds a C1 control (U+0080 to U+009F).
bool is_c1_control(std::string_view text, std::size_t i) {
    return i + 1 < text.size() && text[i] == '\xC2' && static_cast<unsigned char>(text[i + 1]) < 0xA0;
}

bool is_markup_or_quote(char c) { return c == '"' || c == '\\' || c == '<' || c == '>' || c == '&'; }

/// The place of the first '"', '\\', '<', '>' or '&' at or after `from` in ASCII
/// `text`, or its size: eight bytes a step, since a message seldom holds one.
std::size_t next_markup_or_quote(std::string_view text, std::size_t from) {
    std::size_t i = from;
#if defined(__SSE2__)
    // Sixteen bytes a step where the machine has them.
    const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), less = _mm_set1_epi8('<'),
                  greater = _mm_set1_epi8('>'), ampersand = _mm_set1_epi8('&');
    for (; i + 16 <= text.size(); i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        const __m128i found =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                         _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, less), _mm_cmpeq_epi8(bytes, greater)),
                                      _mm_cmpeq_epi8(bytes, ampersand)));
        if (const int mask = _mm_movemask_epi8(found))
            return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
    }
#endif
    constexpr std::uint64_t ONES = 0x0101010101010101ull;
    constexpr std::uint64_t HIGH = 0x8080808080808080ull;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, sizeof word);
        // A byte equal to c makes (word ^ c) - 1 borrow into its high bit; ASCII bytes have none of their own.
        const std::uint64_t found = ((word ^ (ONES * '"')) - ONES) | ((word ^ (ONES * '\\')) - ONES) |
                                    ((word ^ (ONES * '<')) - ONES) | ((word ^ (ONES * '>')) - ONES) |
                                    ((word ^ (ONES * '&')) - ONES);
        if (found & HIGH) break;
    }
    for (; i < text.size(); ++i) {
        if (is_markup_or_quote(text[i])) return i;
    }
    return text.size();
}

/// Whether a byte stands for itself in a page's JSON string: not a quote, a
/// backslash, markup, a control, nor the lead byte of U+2028, U+2029 or a C1 control.
constexpr bool is_plain_byte(unsigned char c) {
    return c >= 0x20 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&' && c != 0x7F && c != 0xC2 &&
           c != 0xE2;
}

struct PlainBytes {
    bool plain[256];
    constexpr PlainBytes() : plain() {
        for (int c = 0; c < 256; ++c) plain[c] = is_plain_byte(static_cast<unsigned char>(c));
    }
};
constexpr PlainBytes PLAIN;

}  // namespace

void append_page_json_string(std::string& out, std::string_view bytes) {
    std::string scratch;
    const std::string_view text = decode_utf8_view(bytes, scratch);
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        // The bytes that stand for themselves go in one run: nearly every message is one.
        std::size_t run = i;
        while (run < text.size() && PLAIN.plain[static_cast<unsigned char>(text[run])]) ++run;
        out.append(text.data() + i, run - i);
        if (run == text.size()) break;
        i = run;
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            default:
                if (is_line_separator(text, i)) {
                    append_u_escape(out, text[i + 2] == '\xA8' ? 0x2028 : 0x2029);
                    i += 2;
                } else if (is_c1_control(text, i)) {
                    append_u_escape(out, static_cast<unsigned char>(text[i + 1]));
                    ++i;
                } else if (c == 0xC2 || c == 0xE2) {
                    out += text[i];  // the lead of another character
                } else {
                    append_u_escape(out, c);  // markup, a control, DEL
                }
        }
        ++i;
    }
    out += '"';
}

void append_page_json_ascii(std::string& out, std::string_view text) {
    out += '"';
    std::size_t from = 0;
    for (std::size_t i = next_markup_or_quote(text, 0); i < text.size(); i = next_markup_or_quote(text, i + 1)) {
        out.append(text.data() + from, i - from);
        const char c = text[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else {
            append_u_escape(out, static_cast<unsigned char>(c));
        }
        from = i + 1;
    }
    out.append(text.data() + from, text.size() - from);
    out += '"';
}

std::string page_safe_json(std::string_view json) {
    std::string out;
    out.reserve(json.size());
    for (const char c : json) {
        if (c == '<' || c == '>' || c == '&') {
            append_u_escape(out, static_cast<unsigned char>(c));
        } else {
            out += c;
        }
    }
    return out;
}

void append_html_text(std::string& out, std::string_view bytes) {
    std::string scratch;
    const std::string_view text = decode_utf8_view(bytes, scratch);
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; continue;
            case '<': out += "&lt;"; continue;
            case '>': out += "&gt;"; continue;
            case '"': out += "&quot;"; continue;
            case '\'': out += "&#39;"; continue;
            default: break;
        }
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            // The control pictures: U+2400 to U+241F, and U+2421 for DEL.
            const unsigned picture = byte == 0x7F ? 0x2421 : 0x2400 + byte;
            out += static_cast<char>(0xE0 | (picture >> 12));
            out += static_cast<char>(0x80 | ((picture >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (picture & 0x3F));
        } else {
            out += c;
        }
    }
}

std::size_t utf16_length(std::string_view text, std::size_t bytes) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < bytes && i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) == 0x80) continue;
        units += c >= 0xF0 ? 2 : 1;  // past the BMP: a surrogate pair
    }
    return units;
}

}  // namespace droidtail
