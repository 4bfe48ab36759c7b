/*
 * Tries one query term on many texts: construction settles the match kind and two probe positions
 * once, then each substring search jumps by memchr between occurrences of the anchor byte.
 */
#include "follow/query_text.h"

#include <cstring>

#include "utils/byte_rarity.h"
#include "utils/tag_matcher.h"

namespace droidtail {

namespace {

QueryMatch match_of(const QueryTerm& term) {
    // A pattern of plain text matches where the text is: no engine needed.
    if (term.match == QueryMatch::Pattern && !has_special_character(term.value)) return QueryMatch::Contains;
    return term.match;
}

}  // namespace

TextMatcher::TextMatcher(const QueryTerm& term)
    : match_(match_of(term)), value_(term.value), pattern_(term.pattern.get()) {
    anchor_ = rarest_byte(value_, value_.size());
    // A one-byte value has no second byte to probe, so the check repeats the anchor.
    check_ = value_.size() > 1 ? rarest_byte(value_, anchor_) : anchor_;
}

bool TextMatcher::contains(std::string_view text) const {
    if (value_.empty()) return true;
    const char anchor = value_[anchor_];
    const char check = value_[check_];
    const char* at = text.data() + anchor_;
    // The last place the anchor can sit with the value still fitting: 3 bytes in a text of 10,
    // anchor_ 1, gives offset 8. A shorter text would wrap the subtraction, so found_in compares
    // sizes first.
    const char* const last = text.data() + (text.size() - value_.size()) + anchor_;
    while (at <= last) {
        at = static_cast<const char*>(std::memchr(at, anchor, static_cast<std::size_t>(last - at) + 1));
        if (!at) return false;
        const char* const start = at - anchor_;
        if (start[check_] == check && std::memcmp(start, value_.data(), value_.size()) == 0) return true;
        ++at;
    }
    return false;
}

// Needs a term that carries a compiled pattern; found_in comes here only after ruling out Contains
// and Whole.
bool TextMatcher::pattern_found(std::string_view text) const { return pattern_->search(text).has_value(); }

}  // namespace droidtail
