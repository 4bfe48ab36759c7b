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
    bool holds(std::size_t tree, std::size_t node, Context& context) const;
    bool term_holds(const QueryTerm& term, std::size_t slot, Context& context) const;
    std::uint64_t tag_bits(std::string_view tag) const;
    std::uint64_t owner_bits(std::string_view owner, const State& state) const;
    bool owner_term_holds(const QueryTerm& term, std::string_view owner, std::string_view name, bool known,
                          const State& state) const;

    std::vector<QueryTree> trees_;
    /// Each term's slot among the terms of its kind (tag, owner), per tree.
    std::vector<std::vector<std::size_t>> slots_;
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
    mutable std::unordered_map<std::string, OwnerAnswer, TextHash, std::equal_to<>> owner_answers_;
};

/// Whether `text` holds what `term` asks for: a substring, the whole text or a pattern's match.
bool text_matches(const QueryTerm& term, std::string_view text);

}  // namespace droidtail
