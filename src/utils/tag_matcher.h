#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "utils/pattern.h"
#include "utils/text.h"

namespace droidtail {

/// A tag entry with a special character that does not compile as a pattern;
/// what() names the entry and says what is wrong with it.
class TagPatternError : public OptionPatternError {
public:
    using OptionPatternError::OptionPatternError;
};

/// An ignore or include list compiled once: each entry a substring, and an
/// entry with a special character also a pattern matched at the start of the tag.
class TagMatcher {
public:
    TagMatcher() = default;
    /// Throws TagPatternError for an entry that cannot be used as a pattern.
    explicit TagMatcher(std::vector<std::string> entries);

    bool empty() const { return entries_.empty(); }
    bool matches(std::string_view tag) const;

private:
    struct Entry {
        std::string text;
        std::unique_ptr<Regex> pattern;  ///< set when the entry holds a special character
    };
    bool evaluate(std::string_view tag) const;

    std::vector<Entry> entries_;
    /// Tags repeat from line to line: each answer is worked out once, within a bound.
    mutable std::unordered_map<std::string, bool, TextHash, std::equal_to<>> answers_;
};

/// Whether an entry of a tag list is also tried as a pattern.
bool has_special_character(std::string_view entry);

}  // namespace droidtail
