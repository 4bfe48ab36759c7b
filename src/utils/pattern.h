#pragma once

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace droidtail {

/// A pattern that does not compile; what() names the pattern and the reason.
class RegexError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// A pattern given on the command line that does not compile: a command-line
/// error; what() names the option's pattern and says what is wrong with it.
class OptionPatternError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The groups of one match, as views into the subject (an unset group is empty).
class RegexMatch {
public:
    std::string_view group(std::size_t index) const {
        if (index >= count_) return {};
        return index < INLINE_GROUPS ? inline_groups_[index] : more_groups_[index - INLINE_GROUPS];
    }
    std::string_view operator[](std::size_t index) const { return group(index); }
    std::size_t begin() const { return begin_; }
    std::size_t end() const { return end_; }

private:
    friend class Regex;
    void add(std::string_view group) {
        if (count_ < INLINE_GROUPS) {
            inline_groups_[count_] = group;
        } else {
            more_groups_.push_back(group);
        }
        ++count_;
    }

    // A match is made for nearly every line: its groups live inline, with no
    // allocation, unless a pattern has more of them than any of ours.
    static constexpr std::size_t INLINE_GROUPS = 8;
    std::array<std::string_view, INLINE_GROUPS> inline_groups_{};
    std::vector<std::string_view> more_groups_;
    std::size_t count_ = 0;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

/// A PCRE2 pattern compiled once (UTF, Unicode classes, JIT) with a match limit: a match that
/// hits the limit counts as no match, so no subject takes unbounded time.
/// Subjects must be valid UTF-8, as every decoded line is.
class Regex {
public:
    explicit Regex(std::string_view pattern);
    ~Regex();
    Regex(Regex&& other) noexcept;
    Regex& operator=(Regex&& other) noexcept;
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    /// Matches at the very start of `subject` (Python's re.match).
    std::optional<RegexMatch> match(std::string_view subject) const;
    /// Finds the first match at or after `offset`.
    std::optional<RegexMatch> search(std::string_view subject, std::size_t offset = 0) const;
    /// True when the pattern matches at the start, without collecting groups.
    bool matches_at_start(std::string_view subject) const;
    /// Every non-overlapping match, left to right.
    std::vector<RegexMatch> find_all(std::string_view subject) const;

    const std::string& pattern() const { return pattern_; }

private:
    int run(std::string_view subject, std::size_t offset, bool anchored) const;
    RegexMatch collect(std::string_view subject, int rc) const;

    std::string pattern_;
    pcre2_code* code_ = nullptr;
    // JIT code cannot honour an anchoring asked for at match time (PCRE2 falls
    // back to its interpreter), so match() uses a copy compiled anchored, made
    // once the pattern is used anchored a second time.
    mutable pcre2_code* anchored_code_ = nullptr;
    mutable std::size_t anchored_matches_ = 0;
    pcre2_match_data* match_data_ = nullptr;
    uint32_t capture_count_ = 0;
};

/// A user's pattern as an error message may name it: its bytes read as UTF-8
/// and every control character and escape sequence shown as its picture.
std::string visible_pattern(std::string_view pattern);

/// `pattern` compiled for an option that takes one: OptionPatternError names the
/// option ("invalid regex 'a(': missing closing parenthesis …") when it does not compile.
std::unique_ptr<Regex> compile_option_pattern(std::string_view pattern, std::string_view what);

}  // namespace droidtail
