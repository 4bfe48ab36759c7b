#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace droidtail {

/// The room put_page_json needs for `bytes` of text: each byte a \u escape at
/// worst, the quotes, and a block past the end that its copy may overrun.
constexpr std::size_t page_json_room(std::size_t bytes) { return 6 * bytes + 2 + 16; }

/// Writes `text` (valid UTF-8) at `at` as append_page_json_string does, where
/// page_json_room(text.size()) bytes are free; returns the end.
char* put_page_json(char* at, std::string_view text);

/// Bytes written in place where room was made ahead: a record goes in at
/// once, the worst case of its escapes made room for, and no byte is set twice.
class PageBuffer {
public:
    /// The start of `bytes` of room after what is kept.
    char* room(std::size_t bytes) {
        if (kept_ + bytes > bytes_.size()) bytes_.resize(std::max(2 * bytes_.size(), kept_ + bytes));
        return bytes_.data() + kept_;
    }
    /// What was written in the room, up to `end`, is kept.
    void keep(const char* end) { kept_ = static_cast<std::size_t>(end - bytes_.data()); }
    void append(std::string_view text) {
        char* at = room(text.size());
        std::memcpy(at, text.data(), text.size());
        keep(at + text.size());
    }
    std::string_view view() const { return {bytes_.data(), kept_}; }
    bool empty() const { return kept_ == 0; }
    /// Nothing kept; the room a huge record needed is let go.
    void clear() {
        kept_ = 0;
        if (bytes_.size() > KEPT_ROOM) std::string().swap(bytes_);
    }

private:
    static constexpr std::size_t KEPT_ROOM = 8u << 20;
    std::string bytes_;  ///< set once as it grows: past kept_ is room
    std::size_t kept_ = 0;
};

/// Appends `text` as a JSON string in quotes that is safe inside an HTML
/// <script> block: besides JSON's own escapes, every '<', '>' and '&' is a
/// \u escape (no "</script>" or "<!--" can end the block), as are controls,
/// U+2028 and U+2029; bytes that are not UTF-8 become U+FFFD.
void append_page_json_string(std::string& out, std::string_view text);

/// append_page_json_string for text known to be valid UTF-8 (a line that
/// scan_line found plain, text decoded already): no decoding.
void append_page_json_ascii(std::string& out, std::string_view text);

/// `json` (a JSON document) with every '<', '>' and '&' escaped as above: in
/// JSON they stand only inside strings, where the escape means the same.
std::string page_safe_json(std::string_view json);

/// Appends `text` as HTML text, safe in an element or a quoted attribute:
/// '&', '<', '>', '"' and '\'' as references, controls as their pictures
/// (U+2400…), bytes that are not UTF-8 as U+FFFD.
void append_html_text(std::string& out, std::string_view text);

/// The length of `text` (valid UTF-8) up to `bytes` in UTF-16 code units, as a page's script counts.
std::size_t utf16_length(std::string_view text, std::size_t bytes);

}  // namespace droidtail
