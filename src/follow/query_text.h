#pragma once

#include <cstddef>
#include <string_view>

#include "follow/query_parser.h"
#include "utils/pattern.h"

namespace droidtail {

/// A term's value made ready to be tried on many texts: a substring, the
/// whole text or a pattern. Views the term, which must outlive it.
class TextMatcher {
public:
    explicit TextMatcher(const QueryTerm& term);

    /// Whether the term needs the pattern engine (a pattern of plain text does not).
    bool is_pattern() const { return match_ == QueryMatch::Pattern; }

    /// Whether `text` holds what the term asks for.
    bool found_in(std::string_view text) const {
        if (match_ == QueryMatch::Contains) return value_.size() <= text.size() && contains(text);
        if (match_ == QueryMatch::Whole) return text == value_;
        return pattern_found(text);
    }

private:
    /// A text at least as long as the value: whether it holds it.
    bool contains(std::string_view text) const;
    bool pattern_found(std::string_view text) const;

    QueryMatch match_;
    std::string_view value_;
    const Regex* pattern_;
    /// Where a substring is looked for: its rarest byte in log text, so that
    /// memchr stops at few places, and its next rarest, tried before the rest.
    std::size_t anchor_ = 0;
    std::size_t check_ = 0;
};

}  // namespace droidtail
