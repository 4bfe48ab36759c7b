#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/ansi_segment.h"
#include "utils/colored.h"
#include "utils/sgr.h"

namespace droidtail {

/// `text` with every tab made four spaces, as wrapping shows it, into `expanded`.
void expand_tabs(std::string_view text, std::string& expanded);

/// Whether the SGR sequences of `text` may leave a colour or attribute in force
/// at its end: any parameter but an off code (22 to 29, 39, 49, 54, 55, 59)
/// after its last full reset.
bool leaves_style_open(std::string_view text);

/// The sequences that restore the colours and attributes in force just before
/// the visible character at `pos`; a sequence standing exactly at `pos` does not count.
std::vector<std::string> get_active_codes_at_pos(const std::vector<AnsiSegment>& segments, std::size_t pos);

/// Whether a writer of `width` wraps its messages: absent, 0 and -1 mean never.
inline bool wraps_messages(std::optional<int> width) { return width && *width != 0 && *width != -1; }

/// Appends `message` cut into pieces of at most (width - header_width) terminal
/// cells (a wide character that does not fit starts the next piece), each
/// continuation behind an indentation and a "╠═"/"╚═" mark, the colours in
/// force at each cut restored on the next piece. Unwrapped when it fits.
void append_wrapped_indent(std::string& out, std::string_view message, std::optional<int> width, int header_width,
                           bool show_colors, std::string_view continuation_char,
                           const std::optional<ColorValue>& foreground, const std::optional<ColorValue>& background);

/// What opens each continuation line of a wrapped message: the reset closing the
/// piece before, the line end, the indentation and the mark; `more` while more
/// pieces follow, `last` before the last one.
struct ContinuationPrefixes {
    std::string more;
    std::string last;
    bool resets = true;  ///< a reset ends a cut message (with colours: without them nothing was opened)
};

/// The continuation prefixes of one set of wrap settings, as append_wrapped_indent writes them.
ContinuationPrefixes make_continuation_prefixes(int header_width, bool show_colors, std::string_view continuation_char,
                                                const std::optional<ColorValue>& foreground,
                                                const std::optional<ColorValue>& background);

/// A message of printable ASCII only (no tab, no escape sequence) as
/// append_wrapped_indent cuts it: a character is a byte and a cell, so the
/// pieces are byte ranges. Measured, then written by pointer, so that a caller
/// can size a whole line once.
class PrintablePieces {
public:
    /// An SGR opener around the whole message (the crash emphasis), and what
    /// opens it again after each cut: both empty for a message without one.
    struct Emphasis {
        std::string_view opener;
        std::string_view reopen;
    };

    /// The pieces of `message` for a writer of `width` behind `header_width`
    /// columns, with `prefixes` made ahead; one piece when it fits or is never wrapped.
    /// Inline, as the common line's path is.
    PrintablePieces(std::string_view message, std::optional<int> width, int header_width,
                    const ContinuationPrefixes& prefixes, Emphasis emphasis = {})
        : PrintablePieces(message, printable_area(message.size(), width, header_width), prefixes.more, prefixes.last,
                          emphasis, prefixes.resets) {}
    /// The pieces of `area` bytes (0: one piece) behind the prefixes `more` and
    /// `last`, a reset after them when cut and `resets`.
    PrintablePieces(std::string_view message, std::size_t area, std::string_view more, std::string_view last,
                    Emphasis emphasis = {}, bool resets = true)
        : text_(message),
          area_(area < message.size() ? area : 0),
          more_(more),
          last_(last),
          emphasis_(emphasis),
          resets_(resets),
          size_(message.size() + emphasis.opener.size()) {
        if (area_ != 0) {
            const std::size_t pieces = (message.size() + area_ - 1) / area_;
            size_ += (pieces - 2) * more.size() + last.size() + (pieces - 1) * emphasis.reopen.size();
        }
        if (closes()) size_ += CLOSING_RESET.size();
    }

    /// The bytes put writes.
    std::size_t size() const { return size_; }
    /// Writes the pieces, their prefixes and (when cut) the closing reset at `at`; returns the end.
    char* put(char* at) const;

private:
    static constexpr std::string_view CLOSING_RESET = "\x1b[0m";

    /// Whether a reset ends the pieces: after a cut, and after an emphasis.
    bool closes() const { return (area_ != 0 && resets_) || !emphasis_.opener.empty(); }

    /// The wrap area of a printable message for a writer: 0 when it stays one piece.
    static std::size_t printable_area(std::size_t size, std::optional<int> width, int header_width) {
        if (!wraps_messages(width)) return 0;
        const std::int64_t area = static_cast<std::int64_t>(*width) - header_width;
        if (area <= 0 || size <= static_cast<std::uint64_t>(area)) return 0;
        return static_cast<std::size_t>(area);
    }

    std::string_view text_;
    std::size_t area_;  ///< bytes a piece; 0 when the message is one piece
    std::string_view more_;
    std::string_view last_;
    Emphasis emphasis_;
    bool resets_;
    std::size_t size_;
};

/// The sequences that open again what the SGR sequences of `text` leave in
/// force, as wrapping writes them after each cut.
std::string reopening_codes(std::string_view text);

}  // namespace droidtail
