#include "utils/pattern_literals.h"

#include <cctype>
#include <optional>
#include <utility>

namespace droidtail {

namespace {

constexpr std::size_t NOWHERE = std::string_view::npos;

// Escapes of one letter that stand for a class or an assertion: never part of
// a literal, and reading on after them is safe.
constexpr std::string_view CLASS_ESCAPES = "dDwWsShHvVRXbBAzZGK";

bool is_alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

/// The bytes of the UTF-8 character whose first byte is `lead`.
std::size_t character_size(char lead) {
    const auto byte = static_cast<unsigned char>(lead);
    if (byte < 0x80) return 1;
    if (byte >= 0xF0) return 4;
    if (byte >= 0xE0) return 3;
    return 2;
}

/// Inside a group or class an escape is skipped as two bytes; these would
/// make that wrong (\c takes the next character, \Q…\E quotes a stretch).
bool skips_as_two_bytes(std::string_view pattern, std::size_t at) {
    return at + 1 < pattern.size() && pattern[at + 1] != 'c' && pattern[at + 1] != 'Q' && pattern[at + 1] != 'E';
}

/// Just past the class opened at `at`, or NOWHERE.
std::size_t class_end(std::string_view pattern, std::size_t at) {
    std::size_t i = at + 1;
    if (i < pattern.size() && pattern[i] == '^') ++i;
    if (i < pattern.size() && pattern[i] == ']') ++i;  // a first ']' is a member
    while (i < pattern.size()) {
        const char c = pattern[i];
        if (c == ']') return i + 1;
        if (c == '\\') {
            if (!skips_as_two_bytes(pattern, i)) return NOWHERE;
            i += 2;
        } else if (c == '[' && i + 1 < pattern.size() &&
                   (pattern[i + 1] == ':' || pattern[i + 1] == '.' || pattern[i + 1] == '=')) {
            // A POSIX class, [:alpha:] or [:^digit:]: its ']' does not close the class.
            std::size_t j = i + 2;
            if (j < pattern.size() && pattern[j] == '^') ++j;
            while (j < pattern.size() && std::isalpha(static_cast<unsigned char>(pattern[j]))) ++j;
            if (j + 1 >= pattern.size() || pattern[j] != pattern[i + 1] || pattern[j + 1] != ']') return NOWHERE;
            i = j + 2;
        } else {
            ++i;
        }
    }
    return NOWHERE;
}

/// True when the group opened at `at` only matches (or asserts) its contents:
/// not one that sets options, a verb, a recursion, a condition or a comment.
bool is_plain_group(std::string_view pattern, std::size_t at) {
    const std::string_view rest = pattern.substr(at + 1);
    if (rest.starts_with('*')) return false;
    if (!rest.starts_with('?')) return true;
    for (const std::string_view opener : {"?:", "?=", "?!", "?<=", "?<!", "?>", "?|", "?P<", "?'"}) {
        if (rest.starts_with(opener)) return true;
    }
    // (?<name>…); (?<=…) and (?<!…) are taken above.
    return rest.size() > 2 && rest[1] == '<' && (std::isalpha(static_cast<unsigned char>(rest[2])) || rest[2] == '_');
}

/// Just past the group opened at `at`, or NOWHERE when it or one inside it is not plain.
std::size_t group_end(std::string_view pattern, std::size_t at) {
    std::size_t depth = 0;
    std::size_t i = at;
    while (i < pattern.size()) {
        const char c = pattern[i];
        if (c == '\\') {
            if (!skips_as_two_bytes(pattern, i)) return NOWHERE;
            i += 2;
        } else if (c == '[') {
            i = class_end(pattern, i);
            if (i == NOWHERE) return NOWHERE;
        } else if (c == '(') {
            if (!is_plain_group(pattern, i)) return NOWHERE;
            ++depth;
            ++i;
        } else if (c == ')') {
            ++i;
            if (--depth == 0) return i;
        } else {
            ++i;
        }
    }
    return NOWHERE;
}

/// A quantifier read at its first character: where it ends (past a lazy or
/// possessive mark) and whether it lets its item match no times.
struct Quantifier {
    std::size_t end;
    bool allows_none;
};

std::optional<Quantifier> read_quantifier(std::string_view pattern, std::size_t at) {
    Quantifier q{at + 1, pattern[at] != '+'};
    if (pattern[at] == '{') {
        // Only {n}, {n,} and {n,m}: any other brace is left to PCRE2's own reading.
        std::size_t i = at + 1;
        const std::size_t digits = i;
        while (i < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[i]))) ++i;
        if (i == digits) return std::nullopt;
        q.allows_none = pattern.substr(digits, i - digits).find_first_not_of('0') == NOWHERE;
        if (i < pattern.size() && pattern[i] == ',') ++i;
        while (i < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[i]))) ++i;
        if (i >= pattern.size() || pattern[i] != '}') return std::nullopt;
        q.end = i + 1;
    }
    if (q.end < pattern.size() && (pattern[q.end] == '?' || pattern[q.end] == '+')) ++q.end;
    return q;
}

/// The longest run of plain characters read so far in one alternative, and
/// the run being read.
class Runs {
public:
    void add(std::string_view character) {
        last_ = run_.size();
        run_ += character;
    }
    /// A quantifier on the run's last character (if the run has one).
    void quantify(bool allows_none) {
        if (allows_none && last_ != NOWHERE) run_.resize(last_);
        end();
    }
    void end() {
        if (run_.size() > longest_.size()) longest_ = run_;
        run_.clear();
        last_ = NOWHERE;
    }
    /// The alternative's literal (empty if it has none), the runs reset for the next one.
    std::string take() {
        end();
        return std::exchange(longest_, {});
    }

private:
    std::string longest_;
    std::string run_;
    std::size_t last_ = NOWHERE;  ///< where the run's last character starts
};

}  // namespace

std::vector<std::string> required_literals(std::string_view pattern) {
    std::vector<std::string> literals;
    Runs runs;
    // Every alternative must have a literal, or some match may hold none.
    const auto end_alternative = [&] {
        literals.push_back(runs.take());
        return !literals.back().empty();
    };
    std::size_t i = 0;
    while (i < pattern.size()) {
        const char c = pattern[i];
        if (c == '|') {
            if (!end_alternative()) return {};
            ++i;
        } else if (c == '(' || c == '[') {
            if (c == '(' && !is_plain_group(pattern, i)) return {};
            runs.end();
            i = c == '(' ? group_end(pattern, i) : class_end(pattern, i);
            if (i == NOWHERE) return {};
        } else if (c == '.' || c == '^' || c == '$') {
            runs.end();
            ++i;
        } else if (c == '?' || c == '*' || c == '+' || c == '{') {
            const std::optional<Quantifier> quantifier = read_quantifier(pattern, i);
            if (!quantifier) return {};
            runs.quantify(quantifier->allows_none);
            i = quantifier->end;
        } else if (c == '\\') {
            if (i + 1 >= pattern.size()) return {};
            const char escaped = pattern[i + 1];
            if (is_alnum(escaped)) {
                if (CLASS_ESCAPES.find(escaped) == NOWHERE) return {};
                runs.end();
            } else if (static_cast<unsigned char>(escaped) < 0x80) {
                runs.add(pattern.substr(i + 1, 1));  // punctuation escaped stands for itself
            } else {
                return {};
            }
            i += 2;
        } else if (c == ')') {
            return {};  // unbalanced: this reading is not PCRE2's
        } else {
            const std::size_t size = character_size(c);
            if (i + size > pattern.size()) return {};
            runs.add(pattern.substr(i, size));
            i += size;
        }
    }
    if (!end_alternative()) return {};
    return literals;
}

}  // namespace droidtail
