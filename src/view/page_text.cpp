#include "view/page_text.h"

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

}  // namespace

void append_page_json_string(std::string& out, std::string_view bytes) {
    std::string scratch;
    const std::string_view text = decode_utf8_view(bytes, scratch);
    out += '"';
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\n': out += "\\n"; continue;
            case '\t': out += "\\t"; continue;
            case '<':
            case '>':
            case '&': append_u_escape(out, c); continue;
            default: break;
        }
        if (c < 0x20 || c == 0x7F) {
            append_u_escape(out, c);
        } else if (is_line_separator(text, i)) {
            append_u_escape(out, text[i + 2] == '\xA8' ? 0x2028 : 0x2029);
            i += 2;
        } else if (is_c1_control(text, i)) {
            append_u_escape(out, static_cast<unsigned char>(text[i + 1]));
            ++i;
        } else {
            out += text[i];
        }
    }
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
