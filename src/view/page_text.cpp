#include "view/page_text.h"

#include <array>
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

/// The bytes the check for bytes that may need an escape reads at a time.
constexpr std::size_t BLOCK = 16;

/// Whether a byte may need an escape: one that is not printable ASCII, a quote, a backslash or markup.
constexpr bool may_need_escape(unsigned char c) {
    return c < 0x20 || c >= 0x7F || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&';
}

/// may_need_escape for each byte, looked up: a short text is checked a byte at a time.
constexpr std::array<bool, 256> CANDIDATES = [] {
    std::array<bool, 256> candidates{};
    for (int c = 0; c < 256; ++c) candidates[c] = may_need_escape(static_cast<unsigned char>(c));
    return candidates;
}();

bool is_candidate(char c) { return CANDIDATES[static_cast<unsigned char>(c)]; }

#if defined(__SSE2__)
/// A bit for each of the bytes of `here` that may need an escape.
unsigned candidates_of(__m128i here) {
    // A byte is printable ASCII when byte + 1, as a signed byte, is above 0x20.
    const auto printable = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpgt_epi8(_mm_add_epi8(here, _mm_set1_epi8(1)), _mm_set1_epi8(0x20))));
    const __m128i quoted =
        _mm_or_si128(_mm_cmpeq_epi8(here, _mm_set1_epi8('"')), _mm_cmpeq_epi8(here, _mm_set1_epi8('\\')));
    const __m128i markup =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(here, _mm_set1_epi8('<')), _mm_cmpeq_epi8(here, _mm_set1_epi8('>'))),
                     _mm_cmpeq_epi8(here, _mm_set1_epi8('&')));
    return (printable ^ 0xFFFFu) | static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(quoted, markup)));
}
#endif

/// A bit for each of the BLOCK bytes at `block` that may need an escape (the escaper looks closer at each).
unsigned candidates_in_block(const char* block) {
#if defined(__SSE2__)
    return candidates_of(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block)));
#else
    unsigned candidates = 0;
    for (std::size_t i = 0; i < BLOCK; ++i) {
        if (is_candidate(block[i])) candidates |= 1u << i;
    }
    return candidates;
#endif
}

/// Whether a text shorter than a block (a time, an id) holds a byte that may
/// need an escape: read as two halves that overlap, not a byte at a time.
bool short_text_has_candidate(std::string_view text) {
#if defined(__SSE2__)
    const std::size_t size = text.size();
    if (size >= 8) {
        std::uint64_t first, last;
        std::memcpy(&first, text.data(), 8);
        std::memcpy(&last, text.data() + size - 8, 8);
        return candidates_of(_mm_set_epi64x(static_cast<long long>(last), static_cast<long long>(first))) != 0;
    }
    if (size >= 4) {
        std::uint32_t first, last;
        std::memcpy(&first, text.data(), 4);
        std::memcpy(&last, text.data() + size - 4, 4);
        return (candidates_of(_mm_set_epi32(0, 0, static_cast<int>(last), static_cast<int>(first))) & 0xFFu) != 0;
    }
#endif
    for (const char c : text) {
        if (is_candidate(c)) return true;
    }
    return false;
}

/// Copies a text shorter than a block that needs no escape, as short_text_has_candidate read it.
char* put_short_text(char* at, std::string_view text) {
    const std::size_t size = text.size();
    if (size >= 8) {
        std::memcpy(at, text.data(), 8);
        std::memcpy(at + size - 8, text.data() + size - 8, 8);
    } else if (size >= 4) {
        std::memcpy(at, text.data(), 4);
        std::memcpy(at + size - 4, text.data() + size - 4, 4);
    } else {
        for (std::size_t i = 0; i < size; ++i) at[i] = text[i];
    }
    return at + size;
}

/// The first byte at or after `at` that may need an escape, or the size.
std::size_t next_candidate(std::string_view text, std::size_t at) {
    for (; at + BLOCK <= text.size(); at += BLOCK) {
        if (const unsigned candidates = candidates_in_block(text.data() + at))
            return at + static_cast<std::size_t>(std::countr_zero(candidates));
    }
    for (; at < text.size(); ++at) {
        if (is_candidate(text[at])) return at;
    }
    return text.size();
}

char* put_bytes(char* at, std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

char* put_u_escape(char* at, unsigned value) {
    *at++ = '\\';
    *at++ = 'u';
    for (int shift = 12; shift >= 0; shift -= 4) *at++ = HEX[(value >> shift) & 0xF];
    return at;
}

/// Writes `text` from its byte `from` at `at`, escaped; returns the end.
char* put_escapes(char* at, std::string_view text, std::size_t from) {
    std::size_t run = from;  // start of the bytes not yet written
    for (std::size_t i = next_candidate(text, from); i < text.size(); i = next_candidate(text, i + 1)) {
        const auto c = static_cast<unsigned char>(text[i]);
        unsigned code = c;  // the \u escape's, where one is written
        std::size_t taken = 1;
        char short_escape = 0;
        if (c >= 0x80) {
            if (is_line_separator(text, i)) {
                code = text[i + 2] == '\xA8' ? 0x2028 : 0x2029;
                taken = 3;
            } else if (is_c1_control(text, i)) {
                code = static_cast<unsigned char>(text[i + 1]);
                taken = 2;
            } else {
                continue;  // a character that stands for itself
            }
        } else if (c == '"' || c == '\\') {
            short_escape = static_cast<char>(c);
        } else if (c == '\n') {
            short_escape = 'n';
        } else if (c == '\t') {
            short_escape = 't';
        }
        at = put_bytes(at, text.substr(run, i - run));
        if (short_escape) {
            *at++ = '\\';
            *at++ = short_escape;
        } else {
            at = put_u_escape(at, code);  // markup, a control, DEL, a line separator
        }
        i += taken - 1;
        run = i + 1;
    }
    return put_bytes(at, text.substr(run));
}

/// Writes `text` escaped, without its quotes, where a block past its room is
/// writable. Most text needs no escape: it is copied a block at a time, each
/// block checked where it was copied.
char* put_escaped(char* at, std::string_view text) {
    const std::size_t size = text.size();
    std::size_t done = 0;
    for (; done + BLOCK <= size; done += BLOCK) {
        std::memcpy(at + done, text.data() + done, BLOCK);
        if (const unsigned candidates = candidates_in_block(at + done)) {
            const std::size_t first = done + static_cast<std::size_t>(std::countr_zero(candidates));
            return put_escapes(at + first, text, first);
        }
    }
    if (done == size) return at + size;
    if (size < BLOCK) return short_text_has_candidate(text) ? put_escapes(at, text, 0) : put_short_text(at, text);
    // The last bytes: the block that ends with them (what it copies again went out unchanged).
    const std::size_t last = size - BLOCK;
    std::memcpy(at + last, text.data() + last, BLOCK);
    // The bits of the bytes not yet checked, a block's first byte its lowest bit.
    const unsigned unchecked = ((1u << (size - done)) - 1) << (done - last);
    if (const unsigned candidates = candidates_in_block(at + last) & unchecked) {
        const std::size_t first = last + static_cast<std::size_t>(std::countr_zero(candidates));
        return put_escapes(at + first, text, first);
    }
    return at + size;
}

}  // namespace

char* put_page_json(char* at, std::string_view text) {
    *at++ = '"';
    at = put_escaped(at, text);
    *at++ = '"';
    return at;
}

void append_page_json_string(std::string& out, std::string_view bytes) {
    std::string scratch;
    append_page_json_ascii(out, decode_utf8_view(bytes, scratch));
}

void append_page_json_ascii(std::string& out, std::string_view text) {
    const std::size_t at = out.size();
    out.resize(at + page_json_room(text.size()));
    char* const end = put_page_json(out.data() + at, text);
    out.resize(static_cast<std::size_t>(end - out.data()));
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
