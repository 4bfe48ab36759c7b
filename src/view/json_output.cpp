#include "view/json_output.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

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

/// The bytes the check for bytes that may need an escape reads at a time.
constexpr std::size_t BLOCK = 16;

/// A bit for each of the BLOCK bytes at `block` that may need an escape: one
/// that is not printable ASCII, a quote or a backslash (the escaper looks closer at each).
unsigned candidates_in_block(const char* block) {
#if defined(__SSE2__)
    // As in the line scan: a byte is printable when byte + 1, as a signed byte, is above 0x20.
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
    const auto printable = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpgt_epi8(_mm_add_epi8(here, _mm_set1_epi8(1)), _mm_set1_epi8(0x20))));
    const auto quoted = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(here, _mm_set1_epi8('"')), _mm_cmpeq_epi8(here, _mm_set1_epi8('\\')))));
    return (printable ^ 0xFFFFu) | quoted;
#else
    unsigned candidates = 0;
    for (std::size_t i = 0; i < BLOCK; ++i) {
        const auto byte = static_cast<unsigned char>(block[i]);
        if (ESCAPES[byte] || byte >= 0x80) candidates |= 1u << i;
    }
    return candidates;
#endif
}

/// The first byte at or after `at` that may need an escape, or the size.
std::size_t next_candidate(std::string_view text, std::size_t at) {
    for (; at + BLOCK <= text.size(); at += BLOCK) {
        if (const unsigned candidates = candidates_in_block(text.data() + at))
            return at + static_cast<std::size_t>(std::countr_zero(candidates));
    }
    for (; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (ESCAPES[byte] || byte >= 0x80) return at;
    }
    return text.size();
}

/// Room for one field beyond its value's bytes: the longest name, ",\"retraced\":", and the value's quotes.
constexpr std::size_t FIELD_ROOM = 16;
/// The most fields an object has: a record's eight and its tail's three, and
/// "continued" (its literal value uncounted: the room of two).
constexpr std::size_t MOST_FIELDS = 13;
/// The most bytes a value escapes to: \u00XX for a byte.
constexpr std::size_t ESCAPED_ROOM = 6;

/// The room of a string of `bytes`: each byte escaped at worst, the quotes, and
/// a block past the end for put_escaped.
constexpr std::size_t string_room(std::size_t bytes) { return ESCAPED_ROOM * bytes + 2 + BLOCK; }

/// The room of an object whose values hold `bytes` in all: each byte escaped at
/// worst, every name, the closing "}\n", and a block past the end for put_escaped.
constexpr std::size_t object_room(std::size_t bytes) {
    return ESCAPED_ROOM * bytes + MOST_FIELDS * FIELD_ROOM + 2 + BLOCK;
}

/// Copies a literal whole: its size is known when compiled.
template <std::size_t N>
char* put_literal(char* at, const char (&text)[N]) {
    std::memcpy(at, text, N - 1);
    return at + N - 1;
}

char* put_bytes(char* at, std::string_view text) { return std::ranges::copy(text, at).out; }

char* put_unicode_escape(char* at, unsigned code) {
    at = put_literal(at, "\\u00");
    *at++ = HEX_DIGITS[code >> 4];
    *at++ = HEX_DIGITS[code & 0xF];
    return at;
}

/// Writes the escapes of `text` from its byte `from`, the first that may need
/// one, at `at`; returns the end.
char* put_escapes(char* at, std::string_view text, std::size_t from) {
    std::size_t run = from;  // start of the bytes not yet written
    for (std::size_t i = from; i < text.size(); i = next_candidate(text, i + 1)) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // C1 controls, U+0080 to U+009F, are C2 80 to C2 9F in UTF-8.
        const bool c1 = byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        const char escape = ESCAPES[byte];
        if (!escape && !c1) continue;
        at = put_bytes(at, text.substr(run, i - run));
        if (c1) {
            at = put_unicode_escape(at, static_cast<unsigned char>(text[++i]));
        } else if (escape == 'u') {
            at = put_unicode_escape(at, byte);
        } else {
            *at++ = '\\';
            *at++ = escape;
        }
        run = i + 1;
    }
    return put_bytes(at, text.substr(run));
}

/// Writes `text` escaped, without its quotes, where a block past its room is
/// readable. Most text needs no escape: it is copied a block at a time, each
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
    // The last bytes: the block that ends with them when the text has one (what
    // it copies again went out unchanged), else a short copy.
    const std::size_t last = size >= BLOCK ? size - BLOCK : done;
    if (size >= BLOCK) {
        std::memcpy(at + last, text.data() + last, BLOCK);
    } else {
        put_bytes(at, text);
    }
    // The bits of the bytes not yet checked, a block's first byte its lowest bit.
    const unsigned unchecked = ((1u << (size - done)) - 1) << (done - last);
    if (const unsigned candidates = candidates_in_block(at + last) & unchecked) {
        const std::size_t first = last + static_cast<std::size_t>(std::countr_zero(candidates));
        return put_escapes(at + first, text, first);
    }
    return at + size;
}

char* put_string(char* at, std::string_view text) {
    *at++ = '"';
    at = put_escaped(at, text);
    *at++ = '"';
    return at;
}

/// A PID, TID or UID: a JSON number where it is digits, with no leading zero
/// (JSON has none, and "0042" is not the number 42 as logcat meant it), few
/// enough for a 64-bit integer (a reader could not take more: no id is longer);
/// else text. The digits are copied as they are checked.
char* put_id(char* at, std::string_view id) {
    if (id.empty() || id.size() > 18 || (id[0] == '0' && id.size() > 1)) return put_string(at, id);
    for (std::size_t i = 0; i < id.size(); ++i) {
        if (id[i] < '0' || id[i] > '9') return put_string(at, id);
        at[i] = id[i];
    }
    return at + id.size();
}

/// The date, time and zone a record has, joined by spaces, as one string.
/// Always inline: a banner writes a time too, and the call cost every record.
[[gnu::always_inline]] inline char* put_time(char* at, const LogRecord& record) {
    *at++ = '"';
    // Parts that stand one space apart in the line (every field views the one
    // line) are that string already: escaped in one go.
    std::string_view run;
    for (const std::string_view part : {record.date, record.time, record.zone}) {
        if (part.empty()) continue;
        if (run.empty()) {
            run = part;
        } else if (part.data() == run.data() + run.size() + 1 && run.data()[run.size()] == ' ') {
            run = std::string_view(run.data(), run.size() + 1 + part.size());
        } else {
            at = put_escaped(at, run);
            *at++ = ' ';
            run = part;
        }
    }
    at = put_escaped(at, run);
    *at++ = '"';
    return at;
}

/// The decoded lines joined by line feeds, as one string. As a join would, it
/// puts no line feed while nothing but empty lines has come.
char* put_retraced(char* at, std::span<const std::string> lines) {
    *at++ = '"';
    bool any = false;
    for (const std::string& line : lines) {
        if (any) at = put_literal(at, "\\n");
        at = put_escaped(at, line);
        any = any || !line.empty();
    }
    *at++ = '"';
    return at;
}

/// The "source" object of a frame: its file's path and, when known, its line.
char* put_source(char* at, const JsonRecordTail& tail) {
    at = put_string(put_literal(at, "{\"path\":"), tail.source_path);
    if (tail.source_line > 0) {
        const std::string line = std::to_string(tail.source_line);
        at = put_bytes(put_literal(at, ",\"line\":"), line);
    }
    return put_literal(at, "}");
}

/// Writes the object of a record at `at`; returns its end. Every field goes
/// with a comma ahead, and the first one's becomes the opening brace.
char* put_record(char* at, const LogRecord& record, std::optional<std::string_view> pid,
                 std::optional<std::string_view> package, std::string_view message, const JsonRecordTail& tail) {
    char* const start = at;
    if (!record.date.empty() || !record.time.empty() || !record.zone.empty())
        at = put_time(put_literal(at, ",\"time\":"), record);
    if (pid) at = put_id(put_literal(at, ",\"pid\":"), *pid);
    if (!tail.owner.empty()) [[unlikely]]
        at = put_id(put_literal(at, ",\"owner\":"), tail.owner);
    if (!record.tid.empty()) at = put_id(put_literal(at, ",\"tid\":"), record.tid);
    if (!record.uid.empty()) at = put_id(put_literal(at, ",\"uid\":"), record.uid);
    // A line with no record above it has no level or tag to write.
    if (!is_unattributed(record)) [[likely]] {
        at = put_string(put_literal(at, ",\"level\":"), std::string_view(&record.letter, 1));
        at = put_string(put_literal(at, ",\"tag\":"), record.tag);
    }
    if (package) at = put_string(put_literal(at, ",\"package\":"), *package);
    at = put_string(put_literal(at, ",\"message\":"), message);
    if (record.continued) [[unlikely]]
        at = put_literal(at, ",\"continued\":true");
    if (!tail.device.empty()) [[unlikely]]
        at = put_string(put_literal(at, ",\"device\":"), tail.device);
    if (!tail.server.empty()) [[unlikely]]
        at = put_string(put_literal(at, ",\"server\":"), tail.server);
    if (!tail.buffer.empty()) [[unlikely]]
        at = put_string(put_literal(at, ",\"buffer\":"), tail.buffer);
    if (!tail.retraced.empty()) [[unlikely]]
        at = put_retraced(put_literal(at, ",\"retraced\":"), tail.retraced);
    if (!tail.source_path.empty()) [[unlikely]]
        at = put_source(put_literal(at, ",\"source\":"), tail);
    *start = '{';
    return put_literal(at, "}\n");
}

/// The bytes of the values of a record's object, the time's spaces and the retraced lines' feeds counted.
std::size_t record_value_bytes(const LogRecord& record, std::optional<std::string_view> pid,
                               std::optional<std::string_view> package, std::string_view message,
                               const JsonRecordTail& tail) {
    std::size_t bytes = tail.owner.size() + record.date.size() + 1 + record.time.size() + 1 + record.zone.size() +
                        record.tid.size() + record.uid.size() + 1 + record.tag.size() + message.size() +
                        tail.device.size() + tail.server.size() + tail.buffer.size();
    if (pid) bytes += pid->size();
    if (package) bytes += package->size();
    for (const std::string& line : tail.retraced) bytes += line.size() + 1;
    // The source object's names and line: fewer than its path's escaped room leaves over.
    if (!tail.source_path.empty()) bytes += tail.source_path.size() + 8;
    return bytes;
}

/// Writes the object of a banner at `at`; returns its end.
char* put_banner(char* at, BannerEvent event, std::string_view pid, std::string_view package,
                 std::optional<std::string_view> target, std::string_view device, std::string_view server,
                 const LogRecord* said_by) {
    char* const start = at;
    at = put_literal(at, ",\"event\":");
    at = event == BannerEvent::Start ? put_literal(at, "\"start\"") : put_literal(at, "\"death\"");
    at = put_id(put_literal(at, ",\"pid\":"), pid);
    at = put_string(put_literal(at, ",\"package\":"), package);
    if (target) at = put_string(put_literal(at, ",\"target\":"), *target);
    if (said_by) {
        // The line that said so, as logged: it is shown as this event alone.
        if (!said_by->date.empty() || !said_by->time.empty() || !said_by->zone.empty())
            at = put_time(put_literal(at, ",\"time\":"), *said_by);
        at = put_string(put_literal(at, ",\"level\":"), std::string_view(&said_by->letter, 1));
        at = put_string(put_literal(at, ",\"tag\":"), said_by->tag);
        at = put_string(put_literal(at, ",\"message\":"), said_by->message);
    }
    if (!device.empty()) at = put_string(put_literal(at, ",\"device\":"), device);
    if (!server.empty()) at = put_string(put_literal(at, ",\"server\":"), server);
    *start = '{';
    return put_literal(at, "}\n");
}

/// The bytes of the values of a banner's object ("start" or "death" counted).
std::size_t banner_value_bytes(std::string_view pid, std::string_view package, std::optional<std::string_view> target,
                               std::string_view device, std::string_view server, const LogRecord* said_by) {
    std::size_t bytes = 5 + pid.size() + package.size() + (target ? target->size() : 0) + device.size() + server.size();
    if (said_by) {
        bytes += said_by->date.size() + 1 + said_by->time.size() + 1 + said_by->zone.size() + 1 + said_by->tag.size() +
                 said_by->message.size();
    }
    return bytes;
}

/// Appends what `put` writes in at most `room` bytes, the string sized once.
template <typename Put>
void append_put(std::string& out, std::size_t room, Put put) {
    const std::size_t size = out.size();
    out.resize(size + room);
    char* const end = put(out.data() + size);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

}  // namespace

void append_json_id(std::string& out, std::string_view id) {
    append_put(out, string_room(id.size()), [&](char* at) { return put_id(at, id); });
}

void append_json_string(std::string& out, std::string_view text) {
    append_put(out, string_room(text.size()), [&](char* at) { return put_string(at, text); });
}

void append_json_record(std::string& out, const LogRecord& record, std::optional<std::string_view> pid,
                        std::optional<std::string_view> package, std::string_view message, const JsonRecordTail& tail) {
    const std::size_t room = object_room(record_value_bytes(record, pid, package, message, tail));
    append_put(out, room, [&](char* at) { return put_record(at, record, pid, package, message, tail); });
}

void append_json_banner(std::string& out, BannerEvent event, std::string_view pid, std::string_view package,
                        std::optional<std::string_view> target, std::string_view device, std::string_view server,
                        const LogRecord* said_by) {
    append_put(out, object_room(banner_value_bytes(pid, package, target, device, server, said_by)),
               [&](char* at) { return put_banner(at, event, pid, package, target, device, server, said_by); });
}

std::string_view JsonLineBuffer::record(const LogRecord& record, std::optional<std::string_view> pid,
                                        std::optional<std::string_view> package, std::string_view message,
                                        const JsonRecordTail& tail) {
    char* const start = room(object_room(record_value_bytes(record, pid, package, message, tail)));
    return {start, put_record(start, record, pid, package, message, tail)};
}

std::string_view JsonLineBuffer::banner(BannerEvent event, std::string_view pid, std::string_view package,
                                        std::optional<std::string_view> target, std::string_view device,
                                        std::string_view server, const LogRecord* said_by) {
    char* const start = room(object_room(banner_value_bytes(pid, package, target, device, server, said_by)));
    return {start, put_banner(start, event, pid, package, target, device, server, said_by)};
}

}  // namespace droidtail
