#include "view/wrap.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "utils/text.h"

namespace droidtail {

namespace {

constexpr std::string_view RESET = "\x1b[0m";
constexpr std::string_view MORE_CONNECTOR = " ╠═";
constexpr std::string_view LAST_CONNECTOR = " ╚═";
constexpr std::size_t TAB_WIDTH = 4;

/// Byte range of one SGR sequence in the text being wrapped.
struct SgrSpan {
    std::size_t begin;
    std::size_t end;
};

/// The value of one SGR parameter; anything of four or more significant digits
/// is out of every listed range, so it reads as 1000.
unsigned parameter_value(std::string_view digits) {
    std::size_t first = 0;
    while (first < digits.size() && digits[first] == '0') ++first;
    if (digits.size() - first > 3) return 1000;
    unsigned value = 0;
    for (std::size_t i = first; i < digits.size(); ++i) {
        if (digits[i] < '0' || digits[i] > '9') return 1000;
        value = value * 10 + static_cast<unsigned>(digits[i] - '0');
    }
    return value;
}

/// The colours and attributes that a run of SGR sequences leaves in force:
/// a foreground slot, a background slot and one slot per attribute 1 to 9,
/// kept in the order they were first filled since the last reset.
class ActiveCodes {
public:
    void apply(std::string_view code) {
        const std::string_view params = code.size() >= 3 ? code.substr(2, code.size() - 3) : std::string_view{};
        std::size_t start = 0;
        while (true) {
            std::size_t stop = params.find(';', start);
            if (stop == std::string_view::npos) stop = params.size();
            const unsigned value = parameter_value(params.substr(start, stop - start));
            if (value == 0) {
                clear();
            } else if ((value >= 30 && value <= 37) || value == 39 || (value >= 90 && value <= 97)) {
                fill(FOREGROUND, {}, value);
            } else if ((value >= 40 && value <= 47) || value == 49 || (value >= 100 && value <= 107)) {
                fill(BACKGROUND, {}, value);
            } else if (value <= 9) {
                fill(1 + value, {}, value);
            } else if (value == 38 || value == 48) {
                // An extended colour is restored by repeating its whole sequence.
                fill(value == 38 ? FOREGROUND : BACKGROUND, code, 0);
                return;
            }
            if (stop == params.size()) return;
            start = stop + 1;
        }
    }

    template <typename Sink>
    void for_each(Sink sink) const {
        for (std::size_t i = 0; i < filled_; ++i) {
            const Slot& slot = slots_[order_[i]];
            if (!slot.whole.empty()) {
                sink(slot.whole);
                continue;
            }
            char text[16] = "\x1b[";
            char* end = std::to_chars(text + 2, text + sizeof text - 1, slot.number).ptr;
            *end++ = 'm';
            sink(std::string_view(text, static_cast<std::size_t>(end - text)));
        }
    }

    void append_to(std::string& out) const {
        for_each([&](std::string_view code) { out += code; });
    }

private:
    static constexpr std::size_t FOREGROUND = 0;
    static constexpr std::size_t BACKGROUND = 1;
    static constexpr std::size_t SLOT_COUNT = 11;  // then attribute n at 1 + n

    struct Slot {
        std::string_view whole;  ///< the sequence itself, for extended colours
        unsigned number = 0;     ///< otherwise the single parameter to write
        bool filled = false;
    };

    void fill(std::size_t index, std::string_view whole, unsigned number) {
        Slot& slot = slots_[index];
        if (!slot.filled) order_[filled_++] = static_cast<std::uint8_t>(index);
        slot = Slot{whole, number, true};
    }

    void clear() {
        for (std::size_t i = 0; i < filled_; ++i) slots_[order_[i]].filled = false;
        filled_ = 0;
    }

    std::array<Slot, SLOT_COUNT> slots_{};
    std::array<std::uint8_t, SLOT_COUNT> order_{};
    std::size_t filled_ = 0;
};

/// Whether SGR parameter `value` only turns something off (or resets all),
/// so that it cannot leave anything open.
bool is_off_code(unsigned value) {
    return value == 0 || (value >= 22 && value <= 29) || value == 39 || value == 49 || value == 54 || value == 55 ||
           value == 59;
}

/// What the SGR parameters `params` do to whether a style is open: true when
/// the last one that matters opens one, false when it is a full reset, absent
/// when they are all other off codes. Any code a terminal may know counts as
/// opening, not only those that wrapping restores; the colour values after
/// 38, 48 and 58 are read as values, never as codes.
std::optional<bool> last_style_change(std::string_view params) {
    std::optional<bool> change;
    std::size_t skip = 0;  // colour values still to pass over
    bool colour = false;   // the parameter before opened an extended colour
    std::size_t start = 0;
    while (true) {
        std::size_t stop = params.find(';', start);
        if (stop == std::string_view::npos) stop = params.size();
        const unsigned value = parameter_value(params.substr(start, stop - start));
        if (skip > 0) {
            --skip;
        } else if (colour) {
            // 5: one palette index follows; 2: red, green and blue.
            skip = value == 5 ? 1 : value == 2 ? 3 : 0;
            colour = false;
        } else if (value == 0) {
            change = false;
        } else if (!is_off_code(value)) {
            change = true;
            colour = value == 38 || value == 48 || value == 58;
        }
        if (stop == params.size()) return change;
        start = stop + 1;
    }
}

/// Terminal cells of `text` and whether it holds a tab or an ESC.
struct PlainScan {
    std::size_t cells = 0;
    bool has_tab_or_escape = false;
};

PlainScan scan_plain(std::string_view text) {
    // Block-wise scans and byte searches: this runs on every message.
    const bool special = std::memchr(text.data(), '\t', text.size()) || std::memchr(text.data(), '\x1b', text.size());
    return {display_width(text), special};
}

/// Whether the eight bytes at `data` are ASCII, so eight cells.
bool is_ascii_word(const char* data) {
    std::uint64_t word;
    std::memcpy(&word, data, sizeof word);
    return (word & 0x8080808080808080ull) == 0;
}

/// What opens a continuation line: the reset closing the previous piece (when
/// `resets`: with colours, or a text that has colours of its own), the
/// indentation, the connector and a plain space.
std::string continuation_prefix(int header_width, bool show_colors, bool resets, std::string_view continuation_char,
                                const std::optional<ColorValue>& foreground,
                                const std::optional<ColorValue>& background, bool last_line) {
    Style style;
    style.foreground = foreground;
    style.background = background;
    const bool banner = foreground == background;

    std::string indentation;
    for (int i = 4; i < header_width; ++i) indentation += continuation_char;
    std::string connector;
    if (banner) {
        for (int i = 0; i < 3; ++i) connector += continuation_char;
    } else {
        connector = last_line ? LAST_CONNECTOR : MORE_CONNECTOR;
    }

    // Without colours nothing was opened: a plain console gets no escape sequence.
    std::string prefix(resets ? RESET : std::string_view());
    prefix += '\n';
    if (banner && show_colors) {
        append_rendered(prefix, indentation, style);
    } else {
        prefix += indentation;
    }
    if (show_colors) {
        append_rendered(prefix, connector, style);
    } else {
        prefix += connector;
    }
    prefix += ' ';
    return prefix;
}

/// The two continuation prefixes (more lines follow, last line) of one set of
/// wrap settings. Consecutive messages repeat their settings (one set per level
/// and banner line), so the prefixes of the last few sets are kept rather than
/// built, with their styles rendered, for every wrapped message.
struct Prefixes {
    int header_width = 0;
    bool show_colors = false;
    bool resets = false;
    std::string continuation_char;
    std::optional<ColorValue> foreground;
    std::optional<ColorValue> background;
    std::string more;
    std::string last;
};

const Prefixes& prefixes_for(int header_width, bool show_colors, bool resets, std::string_view continuation_char,
                             const std::optional<ColorValue>& foreground, const std::optional<ColorValue>& background) {
    thread_local std::array<Prefixes, 8> cache;
    thread_local std::size_t filled = 0;
    thread_local std::size_t next = 0;
    for (std::size_t i = 0; i < filled; ++i) {
        const Prefixes& kept = cache[i];
        if (kept.header_width == header_width && kept.show_colors == show_colors && kept.resets == resets &&
            kept.continuation_char == continuation_char && kept.foreground == foreground &&
            kept.background == background) {
            return kept;
        }
    }
    Prefixes& slot = cache[next];
    next = (next + 1) % cache.size();
    filled = std::min(filled + 1, cache.size());
    slot.header_width = header_width;
    slot.show_colors = show_colors;
    slot.resets = resets;
    slot.continuation_char = continuation_char;
    slot.foreground = foreground;
    slot.background = background;
    slot.more =
        continuation_prefix(header_width, show_colors, resets, continuation_char, foreground, background, false);
    slot.last = continuation_prefix(header_width, show_colors, resets, continuation_char, foreground, background, true);
    return slot;
}

/// Appends ASCII text without tabs or escapes, longer than `wrap_area`, cut into
/// byte ranges of `wrap_area` behind the continuation prefixes, and the reset.
void append_ascii_pieces(std::string& out, std::string_view text, std::size_t wrap_area, std::string_view more,
                         std::string_view last, bool resets) {
    // Sized once and copied in: this runs for nearly every message that wraps.
    const PrintablePieces pieces(text, wrap_area, more, last, {}, resets);
    const std::size_t start = out.size();
    out.resize(start + pieces.size());
    pieces.put(out.data() + start);
}

/// Cuts `text` (its SGR sequences at `spans`, `visible` cells wide) into
/// pieces of `wrap_area` cells behind the continuation prefixes. One walk over
/// the text: the active codes are carried along, so every cut costs only what
/// it writes.
void append_general_pieces(std::string& out, std::string_view text, const std::vector<SgrSpan>& spans,
                           std::size_t visible, std::size_t wrap_area, const std::string& more_prefix,
                           const std::string& last_prefix, bool resets) {
    // Sequences after the last visible character are left out: the reset ends the line.
    std::size_t visible_end = text.size();
    for (auto span = spans.rbegin(); span != spans.rend() && span->end == visible_end; ++span)
        visible_end = span->begin;

    ActiveCodes active;
    std::size_t pos = 0;      // byte offset in text
    std::size_t written = 0;  // cells written so far
    std::size_t piece = 0;    // cells in the current piece

    // The cut is written right after the last character of its piece, so the
    // sequences standing at the cut open the next piece. The piece after it is
    // the last when the rest fits, or when the rest is the one (wide) character
    // that opens it, which an area of one cell takes alone.
    const auto cut = [&](std::size_t next_width) {
        const std::size_t rest = visible - written;
        out += (rest <= wrap_area || rest == next_width) ? last_prefix : more_prefix;
        active.append_to(out);
        piece = 0;
    };
    // A zero-width character (a combining mark) always stays with the one before it.
    const auto fits = [&](std::size_t width) { return piece == 0 || width == 0 || piece + width <= wrap_area; };

    std::size_t next_span = 0;
    for (;;) {
        const std::size_t run_end = next_span < spans.size() ? spans[next_span].begin : text.size();
        std::size_t start = pos;
        while (pos < run_end) {
            if (pos + 8 <= run_end && piece + 8 <= wrap_area && is_ascii_word(text.data() + pos)) {
                pos += 8;
                piece += 8;
                written += 8;
                continue;
            }
            std::size_t next = pos;
            const std::size_t width = char_width_at(text, next);
            if (!fits(width)) {
                out.append(text, start, pos - start);
                start = pos;
                cut(width);
                continue;
            }
            pos = next;
            piece += width;
            written += width;
        }
        out.append(text, start, pos - start);
        if (pos >= visible_end) {
            if (resets) out += RESET;
            return;
        }
        // The sequences here go after the cut when the character after them does not fit.
        std::size_t after = pos;
        for (std::size_t i = next_span; i < spans.size() && spans[i].begin == after; ++i) after = spans[i].end;
        std::size_t probe = after;
        if (const std::size_t width = char_width_at(text, probe); !fits(width)) cut(width);
        for (; next_span < spans.size() && spans[next_span].begin == pos; ++next_span) {
            const std::string_view code = text.substr(pos, spans[next_span].end - pos);
            out += code;
            active.apply(code);
            pos = spans[next_span].end;
        }
    }
}

/// Wraps text whose tabs are already expanded. One walk over the text: the
/// active codes are carried along, so every cut costs only what it writes.
/// A piece ends before the first visible character that would take it past
/// the wrap area (a zero-width one never does), so a wide character that does
/// not fit starts the next piece; a piece always takes one character, even a
/// wide one in an area of one cell.
/// `cells` is display_width(text), the bytes of its SGR sequences counted as cells.
void wrap_expanded(std::string& out, std::string_view text, std::int64_t area, int header_width, bool show_colors,
                   std::string_view continuation_char, const std::optional<ColorValue>& foreground,
                   const std::optional<ColorValue>& background, std::size_t cells) {
    if (area <= 0) {
        out += text;
        return;
    }
    thread_local std::vector<SgrSpan> spans;
    spans.clear();
    std::size_t sgr_bytes = 0;
    for_each_sgr(text, [&](std::size_t begin, std::size_t end) {
        spans.push_back({begin, end});
        sgr_bytes += end - begin;  // SGR sequences are ASCII: a cell a byte in the count
    });
    const std::size_t visible = cells - sgr_bytes;
    const auto wrap_area = static_cast<std::size_t>(area);
    if (visible <= wrap_area) {
        out += text;
        return;
    }

    // A text's own colours are closed before each continuation, with or without the writer's.
    const bool resets = show_colors || !spans.empty();
    const Prefixes& prefixes =
        prefixes_for(header_width, show_colors, resets, continuation_char, foreground, background);
    const std::string& more_prefix = prefixes.more;
    const std::string& last_prefix = prefixes.last;
    const std::size_t pieces = (visible + wrap_area - 1) / wrap_area;
    out.reserve(out.size() + text.size() + pieces * (more_prefix.size() + 16) + RESET.size());

    if (spans.empty() && visible == text.size()) {
        // Plain ASCII, as nearly every message is (any other character takes
        // fewer cells than bytes): the pieces are byte ranges.
        append_ascii_pieces(out, text, wrap_area, more_prefix, last_prefix, resets);
        return;
    }

    append_general_pieces(out, text, spans, visible, wrap_area, more_prefix, last_prefix, resets);
}

}  // namespace

void expand_tabs(std::string_view text, std::string& expanded) {
    expanded.clear();
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t tab = text.find('\t', pos);
        if (tab == std::string_view::npos) break;
        expanded.append(text, pos, tab - pos);
        expanded.append(TAB_WIDTH, ' ');
        pos = tab + 1;
    }
    expanded.append(text, pos);
}

bool leaves_style_open(std::string_view text) {
    if (!std::memchr(text.data(), '\x1b', text.size())) return false;
    bool open = false;
    for_each_sgr(text, [&](std::size_t begin, std::size_t end) {
        if (const auto last = last_style_change(text.substr(begin + 2, end - begin - 3))) open = *last;
    });
    return open;
}

std::vector<std::string> get_active_codes_at_pos(const std::vector<AnsiSegment>& segments, std::size_t pos) {
    ActiveCodes active;
    for (const AnsiSegment& segment : segments) {
        if (segment.visible_pos >= pos) break;
        active.apply(segment.code);
    }
    std::vector<std::string> codes;
    active.for_each([&](std::string_view code) { codes.emplace_back(code); });
    return codes;
}

void append_wrapped_indent(std::string& out, std::string_view message, std::optional<int> width, int header_width,
                           bool show_colors, std::string_view continuation_char,
                           const std::optional<ColorValue>& foreground, const std::optional<ColorValue>& background) {
    if (!wraps_messages(width)) {
        out += message;
        return;
    }
    const std::int64_t area = static_cast<std::int64_t>(*width) - header_width;
    const PlainScan scan = scan_plain(message);
    if (!scan.has_tab_or_escape && (area <= 0 || scan.cells <= static_cast<std::uint64_t>(area))) {
        out += message;
        return;
    }
    if (message.find('\t') == std::string_view::npos) {
        wrap_expanded(out, message, area, header_width, show_colors, continuation_char, foreground, background,
                      scan.cells);
        return;
    }
    // Kept from call to call for its memory: stack traces put a tab on every frame.
    thread_local std::string expanded;
    expand_tabs(message, expanded);
    // A tab counted one cell in the scan and is TAB_WIDTH spaces now.
    const std::size_t tabs = (expanded.size() - message.size()) / (TAB_WIDTH - 1);
    wrap_expanded(out, expanded, area, header_width, show_colors, continuation_char, foreground, background,
                  scan.cells + tabs * (TAB_WIDTH - 1));
}

ContinuationPrefixes make_continuation_prefixes(int header_width, bool show_colors, std::string_view continuation_char,
                                                const std::optional<ColorValue>& foreground,
                                                const std::optional<ColorValue>& background) {
    return {
        continuation_prefix(header_width, show_colors, show_colors, continuation_char, foreground, background, false),
        continuation_prefix(header_width, show_colors, show_colors, continuation_char, foreground, background, true),
        show_colors};
}

char* PrintablePieces::put(char* at) const {
    const auto copy = [&at](const char* data, std::size_t size) {
        std::memcpy(at, data, size);
        at += size;
    };
    if (!emphasis_.opener.empty()) copy(emphasis_.opener.data(), emphasis_.opener.size());
    const char* piece = text_.data();
    const char* const end = piece + text_.size();
    if (area_ != 0) {
        // Every piece but the last fills the area; the prefix before the last one is its own.
        const char* const last = end - ((text_.size() - 1) % area_ + 1);
        for (; piece != last; piece += area_) {
            copy(piece, area_);
            const std::string_view prefix = piece + area_ == last ? last_ : more_;
            copy(prefix.data(), prefix.size());
            if (!emphasis_.reopen.empty()) copy(emphasis_.reopen.data(), emphasis_.reopen.size());
        }
    }
    copy(piece, static_cast<std::size_t>(end - piece));
    if (closes()) copy(CLOSING_RESET.data(), CLOSING_RESET.size());
    return at;
}

std::string reopening_codes(std::string_view text) {
    ActiveCodes active;
    for_each_sgr(text, [&](std::size_t begin, std::size_t end) { active.apply(text.substr(begin, end - begin)); });
    std::string codes;
    active.append_to(codes);
    return codes;
}

}  // namespace droidtail
