#include "utils/tag_matcher.h"

namespace droidtail {

namespace {

// An entry holding one of these is also tried as a pattern.
constexpr std::string_view SPECIAL_CHARACTERS = ".*+?[]{}()|\\^$";

// Enough for every distinct tag of a long session; past it the cache starts over.
constexpr std::size_t MAX_CACHED_TAGS = 4096;

bool contains(std::string_view tag, std::string_view entry) { return tag.find(entry) != std::string_view::npos; }

}  // namespace

bool has_special_character(std::string_view entry) {
    return entry.find_first_of(SPECIAL_CHARACTERS) != std::string_view::npos;
}

TagMatcher::TagMatcher(std::vector<std::string> entries) {
    entries_.reserve(entries.size());
    for (auto& raw : entries) {
        Entry entry{std::string(strip_unicode_space(raw)), nullptr};
        if (has_special_character(entry.text)) {
            try {
                entry.pattern = std::make_unique<Regex>(entry.text);
            } catch (const RegexError& error) {
                throw TagPatternError("invalid tag pattern '" + visible_pattern(entry.text) + "': " + error.what());
            }
        }
        entries_.push_back(std::move(entry));
    }
}

bool TagMatcher::evaluate(std::string_view tag) const {
    for (const auto& entry : entries_) {
        if (entry.pattern && entry.pattern->matches_at_start(tag)) return true;
        // Also for an entry that failed as a pattern: its text may still occur literally.
        if (contains(tag, entry.text)) return true;
    }
    return false;
}

bool TagMatcher::matches(std::string_view tag) const {
    if (const auto known = answers_.find(tag); known != answers_.end()) return known->second;
    const std::uint64_t limit_hits = match_limit_hits();
    const bool answer = evaluate(tag);
    // An answer cut short by a match limit is not kept: each record of the tag meets the limit, and is counted.
    if (match_limit_hits() != limit_hits) return answer;
    if (answers_.size() >= MAX_CACHED_TAGS) answers_.clear();
    answers_.emplace(std::string(tag), answer);
    return answer;
}

}  // namespace droidtail
