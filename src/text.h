#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace droidtail {

/// Hashing that lets a map keyed by std::string be searched with a string_view.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

/// Appends `bytes` decoded as UTF-8 to `out`, each maximal invalid subsequence
/// replaced by one U+FFFD (the usual "replace" practice).
void append_utf8_lossy(std::string& out, std::string_view bytes);
std::string decode_utf8_lossy(std::string_view bytes);
/// `bytes` itself when it is valid UTF-8 (nearly every log line), else its
/// decoded form, built in `scratch`.
std::string_view decode_utf8_view(std::string_view bytes, std::string& scratch);

/// `text` without Unicode white space (White_Space property) at either end.
std::string_view strip_unicode_space(std::string_view text);

/// Number of code points of valid UTF-8 text.
std::size_t count_code_points(std::string_view text);

/// Byte offset of the code point at index `n` (or text.size() when there are fewer).
std::size_t code_point_offset(std::string_view text, std::size_t n);

/// Length in bytes of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
inline std::size_t utf8_sequence_length(unsigned char lead) {
    if (lead < 0xC0) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

/// Terminal cells of the character at `pos` of UTF-8 text, and `pos` moved past
/// it: a wide character 2, a combining mark or other zero-width character 0,
/// anything else 1 (every ASCII byte, controls too: they are shown as pictures).
inline std::size_t char_width_at(std::string_view text, std::size_t& pos);

/// Terminal cells of UTF-8 text, as char_width_at counts them.
std::size_t display_width(std::string_view text);

/// True when `text` holds a control character other than a tab, outside an SGR
/// sequence (ESC "[" digits and ";" "m"): one that must not reach a terminal.
/// With `keep_sgr` off every ESC counts, SGR or not.
bool has_unsafe_controls(std::string_view text, bool keep_sgr = true);

/// Appends `text` with every control character but the tab and the SGR
/// sequences made visible: C0 controls and DEL as their Unicode Control
/// Pictures (ESC as U+241B), C1 controls as U+FFFD. One character each.
/// With `keep_sgr` off SGR sequences are made visible too.
void append_visible_controls(std::string& out, std::string_view text, bool keep_sgr = true);

/// `text` fitted to a column of `width` terminal cells: when wider, cut to the
/// characters that fit in width-1 cells (never half a wide one) and "…"; then
/// padded with spaces to the width on the right (or on the left when `right_justify`).
void append_fitted(std::string& out, std::string_view text, int width, bool right_justify = false);

/// Cells of the non-ASCII character at `pos`, and `pos` moved past it.
std::size_t non_ascii_width_at(std::string_view text, std::size_t& pos);

inline std::size_t char_width_at(std::string_view text, std::size_t& pos) {
    // Nearly all log text is ASCII: only other characters pay for the lookup.
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
        ++pos;
        return 1;
    }
    return non_ascii_width_at(text, pos);
}

}  // namespace droidtail
