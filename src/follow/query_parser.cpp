/*
 * Turns the text of a query into a tree by recursive descent, and prints a tree in prefix form.
 * Each level of the grammar calls the next tighter one: '|', then '&', then terms side by side,
 * then '-' and parentheses, then a single term. They share one cursor into the text and one tree,
 * to which nodes are only appended, children before parents. Values are checked and regexes
 * compiled as each term is read, so the first mistake met throws a QueryError that carries its
 * column.
 */
#include "follow/query_parser.h"

#include <cctype>

namespace droidtail {

namespace {

using Kind = QueryTree::Node::Kind;

struct KeyName {
    std::string_view name;
    QueryKey key;
};

// Read both ways: parse_term goes from name to key, key_name from key to name. A name must be made
// of the letters a to z, as parse_term gathers nothing else for a key.
constexpr KeyName KEYS[] = {
    {"tag", QueryKey::Tag},         {"message", QueryKey::Message}, {"package", QueryKey::Package},
    {"process", QueryKey::Process}, {"level", QueryKey::Level},     {"pid", QueryKey::Pid},
    {"tid", QueryKey::Tid},         {"age", QueryKey::Age},         {"is", QueryKey::Is},
};

struct LevelName {
    std::string_view name;
    LogLevel level;
};

// Names are in lower case because level_named lowers the text before it compares.
constexpr LevelName LEVELS[] = {
    {"v", LogLevel::Verbose},   {"verbose", LogLevel::Verbose}, {"d", LogLevel::Debug},
    {"debug", LogLevel::Debug}, {"i", LogLevel::Info},          {"info", LogLevel::Info},
    {"w", LogLevel::Warn},      {"warn", LogLevel::Warn},       {"warning", LogLevel::Warn},
    {"e", LogLevel::Error},     {"error", LogLevel::Error},     {"f", LogLevel::Fatal},
    {"fatal", LogLevel::Fatal}, {"a", LogLevel::Fatal},         {"assert", LogLevel::Fatal},
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
/// What ends an unquoted word or value.
bool ends_word(char c) { return is_space(c) || c == '(' || c == ')' || c == '|' || c == '&'; }

std::string_view key_name(QueryKey key) {
    for (const auto& known : KEYS) {
        if (known.key == key) return known.name;
    }
    return "message";
}

// Upper and lower case are alike: "WARN" becomes "warn" and is found. The cast to unsigned char
// keeps std::tolower defined for bytes above 127.
std::optional<LogLevel> level_named(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& known : LEVELS) {
        if (known.name == lower) return known.level;
    }
    return std::nullopt;
}

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    // Moves the tree out at the end, so a Parser is good for one run.
    QueryTree run() {
        if (!starts_term()) fail(pos_, "expected a term");
        tree_.root = parse_or();
        skip_space();
        if (!at_end()) fail(pos_, "unexpected ')'");  // parse_or stops only there
        return std::move(tree_);
    }

private:
    // Turns a byte offset into a column in characters by not counting UTF-8 continuation bytes
    // (10xxxxxx). In "é|" the '|' is at offset 2, but the two bytes of "é" count once, which gives
    // column 2.
    [[noreturn]] void fail(std::size_t pos, const std::string& what) const {
        std::size_t column = 1;
        for (std::size_t i = 0; i < pos && i < text_.size(); ++i) {
            if ((static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80) ++column;
        }
        throw QueryError(column, what);
    }

    bool at_end() const { return pos_ >= text_.size(); }
    void skip_space() {
        while (!at_end() && is_space(text_[pos_])) ++pos_;
    }
    /// Whether a term starts here (after any white space).
    bool starts_term() {
        skip_space();
        return !at_end() && text_[pos_] != ')' && text_[pos_] != '|' && text_[pos_] != '&';
    }
    void expect_term_after(std::string_view what) {
        if (!starts_term()) fail(pos_, "expected a term after '" + std::string(what) + "'");
    }
    // Steps over white space but not over `c`: the caller moves past it.
    bool next_is(char c) {
        skip_space();
        return !at_end() && text_[pos_] == c;
    }

    std::size_t add_node(Kind kind, std::vector<std::size_t> children, std::size_t term = 0) {
        tree_.nodes.push_back(QueryTree::Node{kind, term, std::move(children)});
        return tree_.nodes.size() - 1;
    }
    // A lone part is passed on as it is, so "tag:A" ends as one Term node with no And or Or around
    // it.
    std::size_t combine(Kind kind, std::vector<std::size_t> parts) {
        return parts.size() == 1 ? parts.front() : add_node(kind, std::move(parts));
    }

    // The weakest operator: "a | b & c" gives an Or of a and the And of b and c.
    std::size_t parse_or() {
        std::vector<std::size_t> parts{parse_and()};
        while (next_is('|')) {
            ++pos_;
            expect_term_after("|");
            parts.push_back(parse_and());
        }
        return combine(Kind::Or, std::move(parts));
    }

    std::size_t parse_and() {
        std::vector<std::size_t> parts{parse_side_by_side()};
        while (next_is('&')) {
            ++pos_;
            expect_term_after("&");
            parts.push_back(parse_side_by_side());
        }
        return combine(Kind::And, std::move(parts));
    }

    /// Terms written side by side: the positive ones of one key ORed, all else ANDed.
    std::size_t parse_side_by_side() {
        std::vector<std::size_t> items{parse_unary()};
        while (starts_term()) items.push_back(parse_unary());
        struct Group {
            QueryKey key;
            std::vector<std::size_t> members;
        };
        std::vector<Group> groups;
        // The -1 keeps group 0 apart from node 0. "tag:A level:W tag:B" makes nodes 0, 1 and 2;
        // the tag group (-1) takes 0 and 2, the level group (-2) takes 1, and the result is (and
        // (or tag:A tag:B) level:W).
        std::vector<std::ptrdiff_t> order;  // a group as -1 - its index, another item as itself
        for (const std::size_t item : items) {
            // The reference stays valid because nothing is added to the nodes until this loop is
            // over; add_node may reallocate them.
            const auto& node = tree_.nodes[item];
            // Negated terms stay out of the groups, so "-tag:A -tag:B" drops both tags. A single
            // term in parentheses is still a Term node and joins the group of its key.
            if (node.kind != Kind::Term) {
                order.push_back(static_cast<std::ptrdiff_t>(item));
                continue;
            }
            // Bare words have the message key, so "foo bar" finds messages with either word.
            const QueryKey key = tree_.terms[node.term].key;
            std::size_t g = 0;
            while (g < groups.size() && groups[g].key != key) ++g;
            // A group takes its place in the order from its first member.
            if (g == groups.size()) {
                groups.push_back({key, {}});
                order.push_back(-1 - static_cast<std::ptrdiff_t>(g));
            }
            groups[g].members.push_back(item);
        }
        std::vector<std::size_t> parts;
        for (const std::ptrdiff_t entry : order) {
            if (entry >= 0) {
                parts.push_back(static_cast<std::size_t>(entry));
            } else {
                parts.push_back(combine(Kind::Or, groups[static_cast<std::size_t>(-1 - entry)].members));
            }
        }
        return combine(Kind::And, std::move(parts));
    }

    // Needs a term to start here: the callers check that with starts_term or expect_term_after,
    // or, after a '-', with the test below, so text_[pos_] is inside the text.
    std::size_t parse_unary() {
        skip_space();
        if (text_[pos_] == '-') {
            const Nesting nested(*this);
            ++pos_;
            // The '-' must touch what it negates: "- tag:A" fails, while "-(a | b)" and "--a" are
            // read.
            if (at_end() || (ends_word(text_[pos_]) && text_[pos_] != '(')) fail(pos_, "expected a term after '-'");
            return add_node(Kind::Not, {parse_unary()});
        }
        if (text_[pos_] == '(') {
            const Nesting nested(*this);
            ++pos_;
            expect_term_after("(");
            const std::size_t inner = parse_or();
            if (!next_is(')')) fail(pos_, "expected ')'");
            ++pos_;
            // The parentheses leave no node behind: the shape of the tree alone keeps the
            // grouping.
            return inner;
        }
        return parse_term();
    }

    /// One level of '(' or '-': the parser, and every walk of the tree it makes, recurses once a level.
    class Nesting {
    public:
        // The 257th open level fails. The destructor does not run when the constructor throws, so
        // depth_ stays one too high, but the exception ends the parse.
        explicit Nesting(Parser& parser) : parser_(parser) {
            if (++parser_.depth_ > MAX_QUERY_DEPTH) parser_.fail(parser_.pos_, "nested too deeply");
        }
        ~Nesting() { --parser_.depth_; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;

    private:
        Parser& parser_;
    };

    /// A quoted text from its opening quote: \" and \\ stand for themselves.
    std::string read_quoted() {
        // Kept so that a missing closing quote is reported where the text opens, not at the end of
        // the query.
        const std::size_t open = pos_++;
        std::string value;
        while (!at_end() && text_[pos_] != '"') {
            // Only these two escapes lose their backslash. In any other pair it is kept, so a
            // quoted "\d+" reaches the regex unchanged.
            if (text_[pos_] == '\\' && pos_ + 1 < text_.size() && (text_[pos_ + 1] == '"' || text_[pos_ + 1] == '\\')) {
                ++pos_;
            }
            value += text_[pos_++];
        }
        if (at_end()) fail(open, "unterminated quote");
        ++pos_;
        return value;
    }

    std::string read_word() {
        const std::size_t start = pos_;
        while (!at_end() && !ends_word(text_[pos_])) ++pos_;
        return std::string(text_.substr(start, pos_ - start));
    }

    /// An unquoted pattern runs to white space, or to a ')' that closes no '(' of its own,
    /// so that "|" and groups can stand in it.
    std::string read_pattern() {
        const std::size_t start = pos_;
        // The '(' of the pattern still open. In "(tag~:(a|b))" the first ')' takes it from 1 to 0;
        // the second finds 0, ends the pattern and is left for parse_unary.
        int depth = 0;
        for (; !at_end() && !is_space(text_[pos_]); ++pos_) {
            const char c = text_[pos_];
            // An escaped character is passed over with its backslash: "\)" closes nothing, and an
            // escaped space does not end the pattern.
            if (c == '\\' && pos_ + 1 < text_.size()) {
                ++pos_;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')' && depth-- == 0) {
                break;
            }
        }
        return std::string(text_.substr(start, pos_ - start));
    }

    // A key counts only when it is known and its operator follows at once. Anything else is a bare
    // word searched in messages, operator included: "foo:bar", "Tag:x" and "tag=x" are all plain
    // text.
    std::size_t parse_term() {
        const std::size_t start = pos_;
        QueryTerm term;
        if (text_[pos_] == '"') {
            term.value = read_quoted();
            return add_term(std::move(term));
        }
        std::size_t end = pos_;
        while (end < text_.size() && text_[end] >= 'a' && text_[end] <= 'z') ++end;
        const std::string_view name = text_.substr(pos_, end - pos_);
        for (const auto& known : KEYS) {
            if (known.name != name || end >= text_.size()) continue;
            const std::string_view rest = text_.substr(end);
            // For "tag~:a+" the rest is "~:a+" and the size 2, which puts the cursor on the 'a'
            // and makes `written` "tag~:".
            const std::size_t operator_size = rest.starts_with(':')                              ? 1
                                              : rest.starts_with("=:") || rest.starts_with("~:") ? 2
                                                                                                 : 0;
            if (operator_size == 0) break;
            term.key = known.key;
            term.match = operator_size == 1 ? QueryMatch::Contains
                         : rest[0] == '='   ? QueryMatch::Whole
                                            : QueryMatch::Pattern;
            pos_ = end + operator_size;
            const std::string written(text_.substr(start, pos_ - start));
            const std::size_t value_pos = pos_;
            if (!at_end() && text_[pos_] == '"') {
                term.value = read_quoted();
            } else {
                term.value = term.match == QueryMatch::Pattern ? read_pattern() : read_word();
                // Only an unquoted value has to have a character; an empty quoted one goes on to
                // settle.
                if (term.value.empty()) fail(value_pos, "expected a value after '" + written + "'");
            }
            settle(term, start, value_pos, written);
            return add_term(std::move(term));
        }
        // Takes at least one character, since what would end a word at once has been ruled out
        // before, so the loop over terms moves forward.
        term.value = read_word();
        return add_term(std::move(term));
    }

    /// Checks a term's value for its key and readies it for matching.
    void settle(QueryTerm& term, std::size_t start, std::size_t value_pos, const std::string& written) {
        const std::string key(key_name(term.key));
        switch (term.key) {
            case QueryKey::Level: {
                if (term.match == QueryMatch::Pattern) fail(start, "'" + written + "': " + key + " takes ':' or '=:'");
                const auto level = level_named(term.value);
                if (!level) {
                    fail(value_pos, "unknown level '" + term.value + "' after '" + written +
                                        "': expected V, D, I, W, E, F or their names");
                }
                term.level = *level;
                return;
            }
            case QueryKey::Age: {
                if (term.match != QueryMatch::Contains) fail(start, "'" + written + "': age takes ':' alone");
                const DurationReading age = read_duration(term.value);
                // Tested before the missing duration, so that a number too large gets its own
                // message.
                if (age.out_of_range) fail(value_pos, "duration '" + term.value + "' after 'age:' is out of range");
                if (!age.duration) fail(value_pos, "expected a duration such as 30s, 5m, 2h or 1d after 'age:'");
                term.age = *age.duration;
                return;
            }
            case QueryKey::Is:
                if (term.match != QueryMatch::Contains) fail(start, "'" + written + "': is takes ':' alone");
                if (term.value != "crash" && term.value != "stacktrace") {
                    fail(value_pos, "expected 'crash' or 'stacktrace' after 'is:'");
                }
                term.is = term.value == "crash" ? QueryIs::Crash : QueryIs::Stacktrace;
                return;
            default: break;
        }
        // Compiled here, while the value's column is known for the error. Copies of the term share
        // the one compiled regex.
        if (term.match == QueryMatch::Pattern) {
            try {
                term.pattern = std::make_shared<const Regex>(term.value);
            } catch (const RegexError& error) {
                fail(value_pos, "invalid regex '" + term.value + "': " + error.what());
            }
        }
        // A PID is a number: a part of one names another process.
        if ((term.key == QueryKey::Pid || term.key == QueryKey::Tid) && term.match == QueryMatch::Contains) {
            term.match = QueryMatch::Whole;
        }
        // "package=:mine" and "package~:mine" leave this false and compare the text itself. The
        // quotes are gone by now, so package:"mine" sets it too.
        term.mine = term.key == QueryKey::Package && term.match == QueryMatch::Contains && term.value == "mine";
    }

    std::size_t add_term(QueryTerm term) {
        tree_.terms.push_back(std::move(term));
        return add_node(Kind::Term, {}, tree_.terms.size() - 1);
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t depth_ = 0;  ///< the '(' and '-' open where the parser is
    QueryTree tree_;
};

// Shows the term as settled, not as typed: "pid:12" comes out as "pid=:12", and the bare word foo
// as "message:foo".
std::string describe_term(const QueryTerm& term) {
    std::string text(key_name(term.key));
    text += term.match == QueryMatch::Contains ? ":" : term.match == QueryMatch::Whole ? "=:" : "~:";
    const bool quote = term.value.empty() || term.value.find_first_of(" \t\"()|&") != std::string::npos;
    if (!quote) return text + term.value;
    text += '"';
    for (const char c : term.value) {
        // Undoes what read_quoted does, so a quoted value reads back the same.
        if (c == '"' || c == '\\') text += '\\';
        text += c;
    }
    return text + '"';
}

// "-(a b)" gives "(not (or message:a message:b))". The recursion is as deep as the tree, which
// MAX_QUERY_DEPTH bounds for a parsed query.
std::string describe_node(const QueryTree& tree, std::size_t index) {
    const auto& node = tree.nodes[index];
    if (node.kind == Kind::Term) return describe_term(tree.terms[node.term]);
    std::string text = node.kind == Kind::Not ? "(not" : node.kind == Kind::And ? "(and" : "(or";
    for (const std::size_t child : node.children) text += " " + describe_node(tree, child);
    return text + ")";
}

}  // namespace

QueryTree parse_query(std::string_view text) { return Parser(text).run(); }

std::string describe(const QueryTree& tree) { return describe_node(tree, tree.root); }

}  // namespace droidtail
