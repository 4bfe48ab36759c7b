// Parses the input's first line (and, with a control bit, its second) as
// Logcat queries, wrapped in up to 319 parentheses, and compiles them: the
// compiled query, with its reordered, flattened nodes and its answers cached by
// tag and process, must answer every record made from the input as a plain
// walk of the parsed trees does. A query wrapped past the depth limit must be
// refused as nested too deeply; one wrapped within it must parse to the same
// tree as the query alone.
//
// Input: 3 control bytes, then the queries and the records.
//   0  the parentheses around the first query (n, plus 64 with bit 0 of byte 2)
//   1  bits of the records: level, whether in a crash, whether it has a time
//   2  bit 0 more parentheses, bit 1 a second query, bit 2 only PIDs were named
//   then a line a query, then four lines a record: tag, message, PID, TID

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "follow/filters.h"
#include "follow/query.h"
#include "follow/query_parser.h"
#include "follow/stack_frame.h"
#include "fuzz_support.h"
#include "model/state.h"
#include "utils/text.h"

namespace droidtail::fuzz {
namespace {

constexpr LogStamp REFERENCE = 1'700'000'000'000;

/// The process names a record's owner may have, chosen by its PID.
constexpr std::string_view NAMES[] = {"com.example", "com.example:remote", "com.other", ""};

bool text_holds(const QueryTerm& term, std::string_view text) {
    switch (term.match) {
        case QueryMatch::Contains: return text.find(term.value) != std::string_view::npos;
        case QueryMatch::Whole: return text == term.value;
        case QueryMatch::Pattern: return term.pattern->search(text).has_value();
    }
    return false;
}

/// One term on one record, as the query's terms are defined, without the compiled query's shortcuts.
bool term_holds(const QueryTerm& term, const QueryRecord& input, const State& state) {
    const LogRecord& record = input.record;
    const auto known = state.pids_map.find(input.owner);
    const std::string* name = known != state.pids_map.end() ? &known->second : nullptr;
    const std::string_view name_text = name ? std::string_view(*name) : std::string_view();
    switch (term.key) {
        case QueryKey::Tag: return text_holds(term, record.tag);
        case QueryKey::Message: return text_holds(term, record.message);
        case QueryKey::Tid: return text_holds(term, record.tid);
        case QueryKey::Pid: return text_holds(term, input.owner);
        case QueryKey::Process: return text_holds(term, name_text);
        case QueryKey::Package:
            if (term.mine) {
                if (!name) return false;
                if (name->empty() || state.pids_only) return true;
                return (!state.named_processes.empty() || !state.catchall_packages.empty()) &&
                       is_matching_package(*name, state.named_processes, state.catchall_packages);
            }
            return text_holds(term, name_text.substr(0, name_text.find(':')));
        case QueryKey::Level:
            return term.match == QueryMatch::Whole ? record.level == term.level : record.level >= term.level;
        case QueryKey::Age: return !input.stamp || *input.stamp >= input.age_reference - term.age;
        case QueryKey::Is:
            return term.is == QueryIs::Crash ? input.in_crash : classify_frame(record.message) != FrameKind::NotAFrame;
    }
    return false;
}

bool node_holds(const QueryTree& tree, std::size_t index, const QueryRecord& input, const State& state) {
    const QueryTree::Node& node = tree.nodes[index];
    switch (node.kind) {
        case QueryTree::Node::Kind::Term: return term_holds(tree.terms[node.term], input, state);
        case QueryTree::Node::Kind::Not: return !node_holds(tree, node.children.front(), input, state);
        case QueryTree::Node::Kind::And:
            for (const std::size_t child : node.children) {
                if (!node_holds(tree, child, input, state)) return false;
            }
            return true;
        case QueryTree::Node::Kind::Or:
            for (const std::size_t child : node.children) {
                if (node_holds(tree, child, input, state)) return true;
            }
            return false;
    }
    return false;
}

std::optional<QueryTree> parsed(std::string_view text, std::string* error = nullptr) {
    try {
        return parse_query(text);
    } catch (const QueryError& refused) {
        if (error) *error = refused.what();
        return std::nullopt;
    }
}

std::size_t nesting_marks(std::string_view text) {
    std::size_t marks = 0;
    for (const char c : text) marks += c == '(' || c == '-';
    return marks;
}

/// A record's fields, kept valid UTF-8 as every decoded line is.
struct RecordText {
    std::string tag, message, pid, tid;
};

}  // namespace
}  // namespace droidtail::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace droidtail;
    using namespace droidtail::fuzz;

    ByteReader control(data, size);
    std::size_t wrap = control.next();
    const std::uint8_t record_bits = control.next();
    const std::uint8_t flags = control.next();
    if (flags & 1) wrap += 64;
    const std::vector<std::string_view> lines = split_lines(control.rest(), false);
    if (lines.empty()) return 0;

    std::vector<QueryTree> trees;
    const std::string first(lines[0]);
    const auto alone = parsed(first);
    std::string error;
    // Blanks inside the parentheses: a pattern runs to a blank, or it could take a ')' for its own.
    const auto wrapped = parsed(std::string(wrap, '(') + " " + first + " " + std::string(wrap, ')'), &error);
    if (wrap > MAX_QUERY_DEPTH) {
        require(!wrapped && error.find(": nested too deeply") != std::string::npos,
                "a query nested past the limit is not refused as nested too deeply", error);
    } else if (alone && wrap + nesting_marks(first) <= MAX_QUERY_DEPTH) {
        require(wrapped && describe(*wrapped) == describe(*alone), "parentheses around a query change it", error);
    }
    if (!alone) return 0;
    trees.push_back(wrapped ? std::move(*wrapped) : std::move(*alone));
    std::size_t next_line = 1;
    if ((flags & 2) && lines.size() > 1) {
        auto second = parsed(lines[1]);
        if (second) trees.push_back(std::move(*second));
        next_line = 2;
    }

    std::vector<RecordText> texts;
    for (std::size_t i = next_line; i + 3 < lines.size() && texts.size() < 8; i += 4) {
        texts.push_back({decode_utf8_lossy(lines[i]), decode_utf8_lossy(lines[i + 1]), decode_utf8_lossy(lines[i + 2]),
                         decode_utf8_lossy(lines[i + 3])});
    }
    State state;
    state.catchall_packages = {"com.example"};
    state.named_processes = {"com.other:remote"};
    state.pids_only = flags & 4;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // Some owners are known, under one of a few names; others are not.
        if (i % 5 != 4) state.pids_map.try_emplace(texts[i].pid, NAMES[(i + record_bits) % 4]);
    }

    const Query query(trees);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        LogRecord record;
        record.tag = texts[i].tag;
        record.message = texts[i].message;
        record.pid = texts[i].pid;
        record.tid = texts[i].tid;
        record.level = static_cast<LogLevel>(1 + (record_bits + i) % 6);
        const bool in_crash = (record_bits >> (i % 8)) & 1;
        std::optional<LogStamp> stamp;
        if ((record_bits >> ((i + 3) % 8)) & 1) stamp = REFERENCE - static_cast<LogStamp>(i) * 3'600'000 * 24 * 7;
        const QueryRecord input{record, record.pid, in_crash, stamp, REFERENCE};
        bool expected = true;
        for (const QueryTree& tree : trees) expected = expected && node_holds(tree, tree.root, input, state);
        // Twice: the second answer may come from the caches.
        for (int pass = 0; pass < 2; ++pass) {
            require(query.matches(input, state) == expected, "the compiled query differs from a walk of its tree",
                    first + "\n" + describe(trees.front()) + "\nrecord: " + texts[i].tag + " | " + texts[i].message);
        }
    }
    return 0;
}
