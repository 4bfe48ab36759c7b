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

#include "utils/pattern_literal_set.h"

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

/// The matching work that the searches over one subject may take, spent
/// across them. PCRE2's limits count backtracking within one call, not the
/// scans that a look-ahead makes from every start position, so a search is
/// charged as if each start position it may try read on to the subject's end.
class SearchBudget {
public:
    explicit SearchBudget(std::uint64_t units) : left_(units) {}
    /// The budget for a subject of `size` bytes: every line shorter than 8 KiB
    /// (a logcat entry is at most 4 KiB) can be searched whole, however many
    /// matches it holds; a longer one gets a share for each byte on top.
    static SearchBudget for_subject(std::size_t size) { return SearchBudget(BASE + PER_BYTE * size); }

    std::uint64_t left() const { return left_; }
    void spend(std::uint64_t units) { left_ -= units < left_ ? units : left_; }

private:
    static constexpr std::uint64_t BASE = std::uint64_t{1} << 26;  // 8 Ki squared
    static constexpr std::uint64_t PER_BYTE = 64;
    std::uint64_t left_;
};

/// What a pattern is compiled for.
enum class RegexUse {
    Plain,
    /// Also searched by find_all_within, which bounds where each search may start.
    Budgeted,
    /// Budgeted, with \d, \w, \s, \b and the POSIX classes read as ASCII: for
    /// subjects of ASCII only, where they match what the Unicode classes match, faster.
    AsciiBudgeted,
};

/// A PCRE2 pattern compiled once (UTF, Unicode classes, JIT) with a match limit: a match that
/// hits the limit counts as no match, so no subject takes unbounded time.
/// Subjects must be valid UTF-8, as every decoded line is.
class Regex {
public:
    explicit Regex(std::string_view pattern, RegexUse use = RegexUse::Plain);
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
    /// Every non-overlapping match, left to right, into `matches`, while
    /// `budget` lasts (a pattern compiled Budgeted). Returns the offset from
    /// which nothing was searched once the budget ran out, or npos.
    std::size_t find_all_within(std::string_view subject, SearchBudget& budget, std::vector<RegexMatch>& matches) const;

    const std::string& pattern() const { return pattern_; }
    /// True when find_all_within runs PCRE2 only on subjects that hold one of
    /// the literals every match needs.
    bool has_required_literals() const { return !required_.empty(); }
    /// The literals one of which each match holds (empty: none known, or not budgeted).
    const LiteralSet& required_literal_set() const { return required_; }

private:
    /// Compiles the pattern to machine code, before its first match: most of
    /// the patterns built at start-up match nothing in a short run, and their
    /// JIT is most of what starting takes.
    void compile_jit() const;
    int run(std::string_view subject, std::size_t offset, bool anchored) const;
    /// An unanchored search from `offset` for a match that starts at or before `last_start`.
    int run_limited(std::string_view subject, std::size_t offset, std::size_t last_start) const;
    /// False when `subject` holds none of the literals every match needs, so nothing can match.
    bool may_match(std::string_view subject) const;
    /// Where the search goes on after `match`: its end, or one character on when it is empty.
    static std::size_t next_offset(std::string_view subject, const RegexMatch& match);
    RegexMatch collect(std::string_view subject, int rc) const;

    std::string pattern_;
    uint32_t options_ = 0;  ///< the compile options
    pcre2_code* code_ = nullptr;
    // JIT code cannot honour an anchoring asked for at match time (PCRE2 falls
    // back to its interpreter), so match() uses a copy compiled anchored, made
    // once the pattern is used anchored a second time.
    mutable pcre2_code* anchored_code_ = nullptr;
    mutable std::size_t anchored_matches_ = 0;
    mutable bool jit_compiled_ = false;
    pcre2_match_data* match_data_ = nullptr;
    uint32_t capture_count_ = 0;
    /// For a budgeted pattern, literals one of which each match holds (none known: empty).
    LiteralSet required_;
};

namespace pattern_detail {
/// The count that match_limit_hits() reads: initialised constantly, so that
/// reading it is a load, cheap enough for every line.
extern thread_local constinit std::uint64_t limit_hits;
}  // namespace pattern_detail

/// How many searches on this thread gave up at one of PCRE2's limits (match,
/// depth, heap, JIT stack), each counted as no match: read before and after
/// some work, it tells whether the work met a limit, whichever pattern did.
inline std::uint64_t match_limit_hits() { return pattern_detail::limit_hits; }

/// A user's pattern as an error message may name it: its bytes read as UTF-8
/// and every control character and escape sequence shown as its picture.
std::string visible_pattern(std::string_view pattern);

/// `pattern` compiled for an option that takes one: OptionPatternError names the
/// option ("invalid regex 'a(': missing closing parenthesis …") when it does not compile.
std::unique_ptr<Regex> compile_option_pattern(std::string_view pattern, std::string_view what);

}  // namespace droidtail
