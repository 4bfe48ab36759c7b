#include "support/tag_oracle.h"

#include <optional>
#include <string>
#include <unordered_map>

#include "utils/pattern.h"
#include "utils/tag_matcher.h"
#include "utils/text.h"

namespace droidtail::testing {

namespace {

/// The compiled form of a pattern entry, compiled on its first use and kept;
/// absent when it does not compile.
const std::optional<Regex>& compiled_entry(std::string_view entry) {
    static std::unordered_map<std::string, std::optional<Regex>, TextHash, std::equal_to<>> compiled;
    if (const auto found = compiled.find(entry); found != compiled.end()) return found->second;
    if (compiled.size() >= 4096) compiled.clear();  // a bound for callers with ever new entries
    std::optional<Regex> pattern;
    try {
        pattern.emplace(entry);
    } catch (const RegexError&) {}
    return compiled.emplace(std::string(entry), std::move(pattern)).first->second;
}

bool contains(std::string_view tag, std::string_view entry) { return tag.find(entry) != std::string_view::npos; }

}  // namespace

bool is_matching_tag(std::string_view tag, const std::vector<std::string>& tags) {
    // The run's own lists are refused at start-up when an entry does not compile;
    // here such an entry is left to the substring test alone.
    for (const auto& raw : tags) {
        const std::string_view entry = strip_unicode_space(raw);
        if (has_special_character(entry)) {
            const auto& pattern = compiled_entry(entry);
            if (pattern && pattern->matches_at_start(tag)) return true;
        }
        if (contains(tag, entry)) return true;
    }
    return false;
}

}  // namespace droidtail::testing
