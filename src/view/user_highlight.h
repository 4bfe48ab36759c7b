#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "utils/pattern.h"

namespace droidtail {

/// A highlight pattern that does not compile; what() names it and says why.
class HighlightPatternError : public OptionPatternError {
public:
    using OptionPatternError::OptionPatternError;
};

/// The patterns of the highlight options, each compiled once. Throws
/// HighlightPatternError for the first one that does not compile.
std::vector<Regex> compile_highlight_patterns(const std::vector<std::string>& patterns);

/// Highlights every match of `patterns` on the visible text of `message` (its
/// SGR sequences left out of the search), black on yellow. Matches that overlap
/// or touch, of one pattern or several, make one run; the message's own
/// sequences inside a run wait until it ends, where the colours then in force
/// are restored. The matching work on one message is bounded: past the bound
/// the rest of the message shows no highlight. Returns true and fills
/// `highlighted` (which must not hold `message`) when anything matched.
bool highlight_user_patterns(std::string_view message, const std::vector<Regex>& patterns, std::string& highlighted);

/// The -H patterns, and for text of ASCII only the same patterns with ASCII
/// classes: they match the same there, and \d, \w and the like cost what
/// [0-9] does instead of a Unicode lookup per character. Not made when every
/// pattern has literals that keep it from most lines.
class HighlightPatterns {
public:
    HighlightPatterns() = default;
    explicit HighlightPatterns(std::vector<Regex> patterns);

    bool empty() const { return patterns_.empty(); }
    /// False only when no pattern can match `visible` (text without escape
    /// sequences): every one needs one of the literals, and it holds none.
    bool may_match(std::string_view visible) const { return any_literal_.empty() || any_literal_.found_in(visible); }
    /// The patterns to search `visible` with.
    const std::vector<Regex>& for_text(std::string_view visible) const;

private:
    std::vector<Regex> patterns_;
    std::vector<Regex> ascii_;  ///< empty when a pattern is not ASCII itself, or all have literals
    /// The literals of all the patterns when each has some, else empty.
    LiteralSet any_literal_;
};

/// highlight_user_patterns, each pattern searched in the form for the message's text.
bool highlight_user_patterns(std::string_view message, const HighlightPatterns& patterns, std::string& highlighted);

}  // namespace droidtail
