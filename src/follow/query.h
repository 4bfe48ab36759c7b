#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "follow/query_parser.h"
#include "model/log_record.h"
#include "model/state.h"
#include "utils/text.h"

namespace droidtail {

/// What a query reads of one record beside the record itself.
struct QueryRecord {
    const LogRecord& record;
    std::string_view owner;         ///< the PID the record is shown under
    bool in_crash = false;          ///< a line of a crash, tombstone or ANR report
    std::optional<LogStamp> stamp;  ///< absent for a record without a time
    LogStamp age_reference = 0;     ///< where age: counts back from
};

/// Queries compiled once (several are ANDed), evaluated on each record. The
/// terms on the tag, and those on the owner (package, process, pid), are
/// settled once per distinct tag and per process, as the tag filters are.
class Query {
public:
    explicit Query(std::vector<QueryTree> trees);
    // The term lists point into the trees.
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;
    Query(Query&&) = default;

    bool matches(const QueryRecord& input, const State& state) const;

    bool reads_age() const { return reads_age_; }
    bool reads_crash() const { return reads_crash_; }
    bool reads_tid() const { return reads_tid_; }

private:
    struct Context;
    using Kind = QueryTree::Node::Kind;
    /// A node of the queries flattened into one table: a term (negated or not), or a group
    /// whose children stand in `children_`.
    struct Node {
        Kind kind = Kind::Term;
        bool negated = false;
        const QueryTerm* term = nullptr;
        std::uint32_t slot = 0;  ///< the term's place among the terms of its kind (tag, owner)
        std::uint32_t first_child = 0;
        std::uint32_t child_count = 0;
    };
    std::uint32_t flatten(const QueryTree& tree, std::size_t index, const std::vector<std::size_t>& slots,
                          bool negated);
    std::uint32_t add_group(Kind kind, bool negated, const std::vector<std::uint32_t>& children);
    bool node_holds(const Node& node, Context& context) const;
    bool group_holds(const Node& group, Context& context) const;
    bool term_holds(const QueryTerm& term, std::size_t slot, Context& context) const;
    std::uint64_t tag_bits(std::string_view tag) const;
    std::uint64_t tag_bits_of(std::string_view tag) const;
    std::uint64_t owner_bits(std::string_view owner, const State& state) const;
    bool owner_term_holds(const QueryTerm& term, std::string_view owner, std::string_view name, bool known,
                          const State& state) const;

    std::vector<QueryTree> trees_;
    std::vector<Node> nodes_;
    std::vector<std::uint32_t> children_;
    std::uint32_t root_ = 0;
    std::vector<const QueryTerm*> tag_terms_;
    std::vector<const QueryTerm*> owner_terms_;
    bool cache_tags_ = false;
    bool cache_owners_ = false;
    bool reads_age_ = false;
    bool reads_crash_ = false;
    bool reads_tid_ = false;

    struct OwnerAnswer {
        std::string name;
        std::uint64_t bits = 0;
    };
    mutable std::unordered_map<std::string, std::uint64_t, TextHash, std::equal_to<>> tag_answers_;
    mutable std::string last_tag_;
    mutable std::uint64_t last_tag_bits_ = 0;
    mutable bool last_tag_valid_ = false;
    mutable std::unordered_map<std::string, OwnerAnswer, TextHash, std::equal_to<>> owner_answers_;
};

/// Whether `text` holds what `term` asks for: a substring, the whole text or a pattern's match.
bool text_matches(const QueryTerm& term, std::string_view text);

}  // namespace droidtail
