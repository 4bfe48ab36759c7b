#pragma once

#include <string>
#include <string_view>

namespace droidtail {

/// Appends `text` as a JSON string in quotes that is safe inside an HTML
/// <script> block: besides JSON's own escapes, every '<', '>' and '&' is a
/// \u escape (no "</script>" or "<!--" can end the block), as are controls,
/// U+2028 and U+2029; bytes that are not UTF-8 become U+FFFD.
void append_page_json_string(std::string& out, std::string_view text);

/// append_page_json_string for text known to be printable ASCII (a line that
/// scan_line found plain): no decoding, no control to look for.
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
