#include "decode/mapping_index.h"

#include <charconv>
#include <system_error>

#include "output/status.h"
#include "utils/text.h"
#include "utils/whole_file.h"

namespace droidtail {

namespace {

constexpr std::string_view ARROW = " -> ";

// The "\r" is dropped at the end only, for files with Windows line ends; a class header could not
// be recognised by its final ":" otherwise.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

/// Reads a decimal number at the front of `text`, which it consumes with the `:` after it when `colon`.
bool take_number(std::string_view& text, std::int32_t& value, bool colon) {
    // With `colon`, "12:15:void run()" gives 12 and leaves "15:void run()". A number too large for
    // 32 bits fails. On failure `text` is not consumed, but `value` may already have changed.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data()) return false;
    const std::size_t used = static_cast<std::size_t>(end - text.data());
    if (colon && (used >= text.size() || text[used] != ':')) return false;
    text.remove_prefix(used + (colon ? 1 : 0));
    return true;
}

/// The value of `"key":"VALUE"` in a one-line JSON comment, or empty.
std::string_view json_value(std::string_view json, std::string_view key) {
    // Callers pass the key with its quotes, so it cannot match the tail of a longer key. From
    // {"id":"sourceFile","fileName":"Foo.kt"} the key "fileName" gives Foo.kt. The value ends at
    // the next quote; escapes are not interpreted.
    const std::size_t at = json.find(key);
    if (at == std::string_view::npos) return {};
    std::size_t pos = json.find(':', at + key.size());
    if (pos == std::string_view::npos) return {};
    pos = json.find('"', pos);
    if (pos == std::string_view::npos) return {};
    const std::size_t end = json.find('"', pos + 1);
    return end == std::string_view::npos ? std::string_view() : json.substr(pos + 1, end - pos - 1);
}

}  // namespace

std::size_t MappingIndex::add_file(const std::string& path) {
    std::string text;
    try {
        text = read_whole_file(path);
    } catch (const std::system_error& error) {
        throw MappingError("cannot read the mapping file '" + visible_outside_text(path) +
                           "': " + error.code().message());
    }
    return add_text(std::move(text));
}

std::size_t MappingIndex::add_text(std::string text) {
    // Names from a file reach the screen: undecodable bytes are U+FFFD from here on.
    std::string decoded;
    if (decode_utf8_view(text, decoded).data() == decoded.data()) text = std::move(decoded);
    texts_.push_back(std::make_unique<std::string>(std::move(text)));
    // Room for every indented line (members, fields, their comments) and every
    // other line, made once: a table grown by doubling would need up to twice its room.
    const std::string_view kept = *texts_.back();
    std::size_t indented = 0;
    std::size_t others = 0;
    for (std::size_t at = 0; at < kept.size(); at = kept.find('\n', at) + 1) {
        ++(kept[at] == ' ' || kept[at] == '\t' ? indented : others);
        if (kept.find('\n', at) == std::string_view::npos) break;
    }
    methods_.reserve(methods_.size() + indented);
    classes_.reserve(classes_.size() + others);
    by_obfuscated_.reserve(by_obfuscated_.size() + others);
    by_original_.reserve(by_original_.size() + others);
    return parse(kept);
}

std::size_t MappingIndex::parse(std::string_view text) {
    std::size_t class_lines = 0;
    std::int64_t current = -1;  // the class whose members follow, -1 before one (or after an ignored one)
    bool right_after_class = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view raw = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        const std::string_view line = trim(raw);
        if (line.empty()) continue;
        if (line.front() == '#') {
            // Only a sourceFile comment under a class header means anything to a frame.
            if (current >= 0 && right_after_class && json_value(line, "\"id\"") == "sourceFile") {
                classes_[static_cast<std::size_t>(current)].source_file = json_value(line, "\"fileName\"");
            }
            continue;
        }
        // Comments are skipped before this point, so several may follow a class header and the
        // sourceFile one is still accepted; the first member ends that.
        right_after_class = false;
        // Tested on `raw`, because trimming has removed the indentation from `line`.
        const bool member = raw.front() == ' ' || raw.front() == '\t';
        if (member) {
            if (current >= 0) add_member(line, classes_[static_cast<std::size_t>(current)]);
            continue;
        }
        const std::size_t arrow = line.find(ARROW);
        // Reset before the checks, so that the members under a header that is not accepted are
        // dropped instead of joining the class before.
        current = -1;
        if (arrow == std::string_view::npos || line.back() != ':') continue;
        MappedClass mapped;
        mapped.original = line.substr(0, arrow);
        // "com.example.Foo -> a.b:" has 23 characters with the arrow at 15, so 23 - 15 - 4 - 1 = 3
        // are taken: "a.b", without the colon.
        mapped.obfuscated = trim(line.substr(arrow + ARROW.size(), line.size() - arrow - ARROW.size() - 1));
        // Counted before the duplicate check: a file that only repeats known classes must not
        // return 0, which make_decoder reports as holding no class mapping.
        ++class_lines;
        // The methods of this class are appended from here on, before the next header is read,
        // which keeps them in one run.
        mapped.first_method = static_cast<std::uint32_t>(methods_.size());
        const auto index = static_cast<std::uint32_t>(classes_.size());
        if (!by_obfuscated_.try_emplace(mapped.obfuscated, index).second) continue;  // the first file's wins
        by_original_.try_emplace(mapped.original, index);
        classes_.push_back(mapped);
        current = index;
        right_after_class = true;
    }
    return class_lines;
}

void MappingIndex::add_member(std::string_view line, MappedClass& current) {
    const std::size_t arrow = line.find(ARROW);
    if (arrow == std::string_view::npos) return;
    std::string_view left = line.substr(0, arrow);
    const std::size_t open = left.find('(');
    const std::size_t close = left.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return;  // a field
    MappedMethod method;
    method.obfuscated = trim(line.substr(arrow + ARROW.size()));
    std::string_view ranged = left;
    std::int32_t start = 0;
    std::int32_t end = 0;
    if (take_number(ranged, start, true) && take_number(ranged, end, true)) {
        method.start = start;
        method.end = end;
        left = ranged;
    }
    // The original lines after the arguments: ":start:end" or, for a caller, ":line".
    std::string_view after = left.substr(left.rfind(')') + 1);
    if (!after.empty() && after.front() == ':') {
        after.remove_prefix(1);
        std::int32_t value = 0;
        if (take_number(after, value, false)) {
            method.original_start = value;
            if (!after.empty() && after.front() == ':') {
                after.remove_prefix(1);
                if (take_number(after, value, false)) method.original_end = value;
            }
        }
    }
    const std::string_view head = left.substr(0, left.find('('));
    const std::size_t space = head.rfind(' ');
    method.qualified_name = space == std::string_view::npos ? head : head.substr(space + 1);
    // A range whose lines overflow is refused, as a line that does not parse: its frames stay as logged.
    if (method.obfuscated.empty() || method.name().empty() || !method.fits()) return;
    methods_.push_back(method);
    ++current.method_count;
}

// The index holds positions, which stay right when `classes_` is reallocated. The pointer returned
// does not, so do not keep it across the adding of another file.
const MappedClass* MappingIndex::by_obfuscated(std::string_view name) const {
    const auto found = by_obfuscated_.find(name);
    return found == by_obfuscated_.end() ? nullptr : &classes_[found->second];
}

const MappedClass* MappingIndex::by_original(std::string_view name) const {
    const auto found = by_original_.find(name);
    return found == by_original_.end() ? nullptr : &classes_[found->second];
}

// An estimate that counts reserved room as well as used room. On a 64-bit platform a map node is
// taken as 24 bytes for the pair and 16 for two pointers, 40 in all.
std::size_t MappingIndex::memory_size() const {
    std::size_t size = 0;
    for (const auto& text : texts_) size += text->capacity();
    size += classes_.capacity() * sizeof(MappedClass) + methods_.capacity() * sizeof(MappedMethod);
    // A hash map's node holds its pair and a link; its buckets a pointer each.
    const std::size_t node = sizeof(std::pair<std::string_view, std::uint32_t>) + 2 * sizeof(void*);
    for (const auto* map : {&by_obfuscated_, &by_original_}) {
        size += map->size() * node + map->bucket_count() * sizeof(void*);
    }
    return size;
}

}  // namespace droidtail
