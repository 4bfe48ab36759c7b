#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "follow/log_clock.h"
#include "model/log_level.h"
#include "utils/pattern.h"

namespace droidtail {

/// A query that does not parse: what() is "at N: what was expected", N the
/// column (from 1, in characters) where the query went wrong.
class QueryError : public std::runtime_error {
public:
    QueryError(std::size_t column, const std::string& what)
        : std::runtime_error("at " + std::to_string(column) + ": " + what) {}
};

enum class QueryKey { Tag, Message, Package, Process, Level, Pid, Tid, Age, Is };
/// How a term's value is matched: "key:" a substring, "key=:" the whole field, "key~:" a pattern.
enum class QueryMatch { Contains, Whole, Pattern };
/// What "is:" asks for.
enum class QueryIs { Crash, Stacktrace };

/// One "key:value" of a query, its value ready to be matched.
struct QueryTerm {
    QueryKey key = QueryKey::Message;
    QueryMatch match = QueryMatch::Contains;
    std::string value;
    std::shared_ptr<const Regex> pattern;  ///< with QueryMatch::Pattern
    LogLevel level = LogLevel::Verbose;    ///< level: at least it, level=: exactly it
    LogStamp age = 0;                      ///< age: at most this old
    QueryIs is = QueryIs::Crash;
    bool mine = false;  ///< package:mine
};

/// A parsed query: terms, and the nodes that combine them.
struct QueryTree {
    struct Node {
        enum class Kind { Term, Not, And, Or };
        Kind kind = Kind::Term;
        std::size_t term = 0;               ///< Kind::Term: an index into `terms`
        std::vector<std::size_t> children;  ///< indices into `nodes`, each before this node
    };
    std::vector<QueryTerm> terms;
    std::vector<Node> nodes;
    std::size_t root = 0;
};

/// How deep '(' and '-' may nest in a query: far past any written by hand.
inline constexpr std::size_t MAX_QUERY_DEPTH = 256;

/// Parses Android Studio's Logcat query: terms "key:value", "key=:value",
/// "key~:regex", a bare word (message:word), "-" before any term, values
/// quoted with "…" (\" and \\ inside), positive terms of one key written side
/// by side ORed and all else ANDed, "&" and "|" (weaker) and parentheses,
/// nested at most MAX_QUERY_DEPTH deep. Throws QueryError.
QueryTree parse_query(std::string_view text);

/// The tree in a short prefix form, "(and (or tag:A tag:B) (not level:W))", for tests and messages.
std::string describe(const QueryTree& tree);

}  // namespace droidtail
