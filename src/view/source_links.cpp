/*
 * Turns a stack frame's text into a terminal hyperlink to the source file it names. link() filters
 * out texts that cannot be frames and answers repeats from a cache; find() does the real work,
 * parsing the frame, looking its file up in the index, and building the URL and its escape
 * sequence. The URL comes from a format that link_format_error is meant to have checked first,
 * since url() relies on every '{' having its '}'. make_source_links ties the index, the format and
 * the machine's name together.
 */
#include "view/source_links.h"

#include <unistd.h>

#include <array>

#include "follow/stack_frame.h"
#include "output/status.h"
#include "utils/frame_text.h"

namespace droidtail {

namespace {

constexpr std::array<std::string_view, 3> PLACEHOLDERS = {"{path}", "{line}", "{column}"};

bool is_unreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

std::string machine_name() {
    std::array<char, 256> name{};
    if (::gethostname(name.data(), name.size() - 1) != 0) return {};
    return name.data();
}

/// A number for a link: 1 where the frame gives none.
std::string link_number(std::int32_t value) { return std::to_string(value > 0 ? value : 1); }

}  // namespace

std::optional<std::string> link_format_error(std::string_view format) {
    for (const char c : format) {
        // Bytes above 0x7F are refused whether char is signed (negative, so below the blank) or
        // unsigned (above '~').
        if (c <= ' ' || c > '~') return "only printable ASCII without blanks can be a link";
    }
    bool has_path = false;
    // The search resumes right after each '{', not after its '}', so a nested brace is met too. An
    // unclosed one yields the rest of the format as its placeholder, which matches no known name
    // and is refused.
    for (std::size_t at = format.find('{'); at != std::string_view::npos; at = format.find('{', at + 1)) {
        const std::size_t close = format.find('}', at);
        const std::string_view placeholder =
            close == std::string_view::npos ? format.substr(at) : format.substr(at, close - at + 1);
        bool known = false;
        for (const std::string_view name : PLACEHOLDERS) known = known || placeholder == name;
        if (!known) return "unknown placeholder " + std::string(placeholder) + " (use {path}, {line} and {column})";
        has_path = has_path || placeholder == "{path}";
    }
    if (!has_path) return "it holds no {path}";
    return std::nullopt;
}

std::string percent_encoded(std::string_view text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text) {
        // The cast keeps the shift and the mask below within 0 to 15: byte 0xC3 gives "%C3", where
        // a negative char would index before HEX.
        const auto byte = static_cast<unsigned char>(c);
        if (is_unreserved(byte)) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += HEX[byte >> 4];
            encoded += HEX[byte & 15];
        }
    }
    return encoded;
}

std::string hyperlink_opener(std::string_view url) {
    std::string opener = "\x1b]8;;";
    opener += url;
    opener += "\x1b\\";
    return opener;
}

SourceLinks::SourceLinks(SourceIndex index, std::string format, std::string host)
    : index_(std::move(index)), format_(std::move(format)), host_(std::move(host)) {}

std::string SourceLinks::url(std::string_view path, std::int32_t line, std::int32_t column) const {
    if (format_.empty()) return "file://" + percent_encoded(host_) + percent_encoded(path);
    std::string url;
    for (std::size_t at = 0; at < format_.size();) {
        const std::size_t open = format_.find('{', at);
        url.append(format_, at, open == std::string::npos ? std::string::npos : open - at);
        // The append above has already taken the text after the last placeholder.
        if (open == std::string::npos) break;
        const std::size_t close = format_.find('}', open);
        const std::string_view placeholder = std::string_view(format_).substr(open, close - open + 1);
        if (placeholder == "{path}") url += percent_encoded(path);
        if (placeholder == "{line}") url += link_number(line);
        if (placeholder == "{column}") url += link_number(column);
        at = close + 1;
    }
    return url;
}

// Though const, this writes to found_, so calls must not overlap between threads. The key is the
// whole text, indentation included, because FrameLink::begin counts from the start of the text.
const FrameLink* SourceLinks::link(std::string_view text) const {
    // Most texts begin with neither a Java frame's "at" nor a symbolized frame's arrow.
    std::size_t first = 0;
    while (first < text.size() && (text[first] == ' ' || text[first] == '\t')) ++first;
    if (first == text.size() || (text[first] != 'a' && text[first] != SYMBOLIZED_ARROW.front())) return nullptr;
    auto known = found_.find(text);
    if (known == found_.end()) {
        if (found_.size() >= 4096) found_.clear();  // a bound for a log of ever new frames
        // Misses are stored as well, as an empty optional, so a frame without a source is not
        // searched for again until the cache is cleared.
        known = found_.emplace(std::string(text), find(text)).first;
    }
    return known->second ? &*known->second : nullptr;
}

// Tries the text as a Java frame of the app's own code first, then as a symbolized native line. A
// frame taken for the app's own that fails to parse, or whose file is not in the index, ends the
// search there.
std::optional<FrameLink> SourceLinks::find(std::string_view text) const {
    FrameLink link;
    std::string_view covered;
    if (classify_frame(text) == FrameKind::OwnFrame) {
        const auto frame = parse_java_frame(text);
        if (!frame) return std::nullopt;  // a native frame as logged names no source
        const std::string* path = index_.find_java(frame->class_name, frame->file);
        if (!path) return std::nullopt;
        link.path = *path;
        // 0 stands for no line; link_number writes it as 1 in the URL.
        link.line = frame->line.value_or(0);
        covered = frame->call;
    } else if (const auto symbolized = parse_symbolized_line(text)) {
        std::optional<std::string> path = index_.find_native(symbolized->file);
        if (!path) return std::nullopt;
        link.path = std::move(*path);
        link.line = symbolized->line.value_or(0);
        link.column = symbolized->column.value_or(0);
        covered = symbolized->call;
    } else {
        return std::nullopt;
    }
    // `covered` must be a view into `text` itself, not a copy, for its offset to mean anything.
    link.begin = offset_in(text, covered);
    link.size = covered.size();
    link.url = url(link.path, link.line, link.column);
    link.opener = hyperlink_opener(link.url);
    return link;
}

// A root that cannot be read is reported but does not stop the run: the links are still made from
// the index.
std::unique_ptr<SourceLinks> make_source_links(const LinkSettings& settings) {
    if (settings.source_roots.empty()) return nullptr;
    std::vector<std::string> unreadable;
    SourceIndex index(settings.source_roots, &unreadable);
    for (const std::string& root : unreadable) {
        print_status("--source-root: '" + visible_outside_text(root) + "' is not a directory that can be read",
                     StatusStyle::Error, settings.no_color);
    }
    return std::make_unique<SourceLinks>(std::move(index), settings.link_format, machine_name());
}

}  // namespace droidtail
