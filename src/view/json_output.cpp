#include "view/json_output.h"

#include <array>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace droidtail {

namespace {

constexpr char HEX_DIGITS[] = "0123456789abcdef";

/// For each byte: 0 when it stands as it is, else the letter of its short
/// escape, or 'u' for a \u00XX escape.
constexpr std::array<char, 256> ESCAPES = [] {
    std::array<char, 256> escapes{};
    for (int c = 0; c < 0x20; ++c) escapes[c] = 'u';
    escapes[0x7F] = 'u';
    escapes['\b'] = 'b';
    escapes['\f'] = 'f';
    escapes['\n'] = 'n';
    escapes['\r'] = 'r';
    escapes['\t'] = 't';
    escapes['"'] = '"';
    escapes['\\'] = '\\';
    return escapes;
}();

/// The first byte at or after `at` that may need an escape: one that is not
/// printable ASCII, a quote or a backslash (the escaper looks closer at each).
/// Sixteen bytes a step, so a message of printable ASCII is copied whole.
std::size_t next_candidate(std::string_view text, std::size_t at) {
#if defined(__SSE2__)
    // As in the line scan: a byte is printable when byte + 1, as a signed byte, is above 0x20.
    const __m128i one = _mm_set1_epi8(1);
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    for (; at + 16 <= text.size(); at += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
        const auto printable = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(_mm_add_epi8(here, one), space)));
        const auto quoted = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(here, quote), _mm_cmpeq_epi8(here, backslash))));
        const unsigned candidates = (printable ^ 0xFFFFu) | quoted;
        if (candidates != 0) return at + static_cast<std::size_t>(std::countr_zero(candidates));
    }
#endif
    for (; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (ESCAPES[byte] || byte >= 0x80) return at;
    }
    return text.size();
}

void append_unicode_escape(std::string& out, unsigned code) {
    out += "\\u00";
    out += HEX_DIGITS[code >> 4];
    out += HEX_DIGITS[code & 0xF];
}

void append_name(std::string& out, bool& first, std::string_view name) {
    out += first ? "{\"" : ",\"";
    first = false;
    out += name;
    out += "\":";
}

void append_field(std::string& out, bool& first, std::string_view name, std::string_view value) {
    append_name(out, first, name);
    append_json_string(out, value);
}

/// Whether `text` is written as a JSON number: digits, with no leading zero
/// (JSON has none, and "0042" is not the number 42 as logcat meant it), few
/// enough for a 64-bit integer (a reader could not take more: no id is longer).
bool is_json_number(std::string_view text) {
    if (text.empty() || text.size() > 18 || (text[0] == '0' && text.size() > 1)) return false;
    return text.find_first_not_of("0123456789") == std::string_view::npos;
}

/// A PID, TID or UID field.
void append_id_field(std::string& out, bool& first, std::string_view name, std::string_view value) {
    append_name(out, first, name);
    append_json_id(out, value);
}

}  // namespace

void append_json_id(std::string& out, std::string_view id) {
    if (is_json_number(id)) {
        out += id;
    } else {
        append_json_string(out, id);
    }
}

void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    std::size_t run = 0;  // start of the bytes not yet appended
    for (std::size_t i = next_candidate(text, 0); i < text.size(); i = next_candidate(text, i + 1)) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // C1 controls, U+0080 to U+009F, are C2 80 to C2 9F in UTF-8.
        const bool c1 = byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        const char escape = ESCAPES[byte];
        if (!escape && !c1) continue;
        out.append(text, run, i - run);
        if (c1) {
            append_unicode_escape(out, static_cast<unsigned char>(text[++i]));
        } else if (escape == 'u') {
            append_unicode_escape(out, byte);
        } else {
            out += '\\';
            out += escape;
        }
        run = i + 1;
    }
    out.append(text, run);
    out += '"';
}

void append_json_record(std::string& out, const LogRecord& record, std::optional<std::string_view> pid,
                        std::optional<std::string_view> package, std::string_view message) {
    bool first = true;
    std::string time;
    for (const std::string_view part : {record.date, record.time, record.zone}) {
        if (part.empty()) continue;
        if (!time.empty()) time += ' ';
        time += part;
    }
    if (!time.empty()) append_field(out, first, "time", time);
    if (pid) append_id_field(out, first, "pid", *pid);
    if (!record.tid.empty()) append_id_field(out, first, "tid", record.tid);
    if (!record.uid.empty()) append_id_field(out, first, "uid", record.uid);
    append_field(out, first, "level", std::string_view(&record.letter, 1));
    append_field(out, first, "tag", record.tag);
    if (package) append_field(out, first, "package", *package);
    append_field(out, first, "message", message);
    out += "}\n";
}

void append_json_banner(std::string& out, BannerEvent event, std::string_view pid, std::string_view package,
                        std::optional<std::string_view> target) {
    bool first = true;
    append_field(out, first, "event", event == BannerEvent::Start ? "start" : "death");
    append_id_field(out, first, "pid", pid);
    append_field(out, first, "package", package);
    if (target) append_field(out, first, "target", *target);
    out += "}\n";
}

}  // namespace droidtail
