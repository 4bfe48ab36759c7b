#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "follow/query_parser.h"
#include "follow/query_text.h"
#include "model/log_record.h"
#include "model/state.h"
#include "utils/text.h"

namespace droidtail {

/// Whether package:mine holds for a process of `name` (null: a PID the map does not
/// know): a PID named on the command line whatever its name, else a name of the packages named.
bool counts_as_mine(const std::string* name, const State& state);

/// What a query reads of one record beside the record itself.
struct QueryRecord {
    const LogRecord& record;
    std::string_view owner;         ///< the PID the record is shown under
    bool in_crash = false;          ///< a line of a crash, tombstone or ANR report
    std::optional<LogStamp> stamp;  ///< absent for a record without a time
    LogStamp age_reference = 0;     ///< where age: counts back from
};

/// Queries compiled once (several are ANDed), evaluated on each record.
/// Within a group the cheap tests come first, so that a record is often
/// settled before its message is searched. A pattern on the tag, or on the
/// owner (package, process, pid), is settled once per distinct tag and per
/// process, as the tag filters are; a plain text costs less to compare than
/// an answer costs to look up, and is compared on each record.
class Query {
public:
    explicit Query(std::vector<QueryTree> trees);
    // The compiled nodes point into the trees.
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;
    Query(Query&&) = default;

    bool matches(const QueryRecord& input, const State& state) const {
        Context context{input, state, {}, {}, {}};
        return group_holds(nodes_.front(), context) != nodes_.front().negated;
    }

    bool reads_age() const { return reads_age_; }
    bool reads_crash() const { return reads_crash_; }
    bool reads_tid() const { return reads_tid_; }

private:
    /// What one record's evaluation works out once, when a term first needs it.
    struct Context {
        const QueryRecord& input;
        const State& state;
        std::optional<std::uint64_t> tags;
        std::optional<std::uint64_t> owners;
        std::optional<const std::string*> name;  ///< the owner's process name; null: the PID is not known
    };
    /// What a node does, chosen once from its term or group.
    enum class Test : std::uint8_t {
        All,
        Any,
        LevelAtLeast,
        LevelIs,
        Age,
        Crash,
        Stacktrace,
        Tag,
        Pid,
        Process,
        Package,
        Mine,
        TagBit,    ///< a pattern's answer among the tag's cached ones
        OwnerBit,  ///< a pattern's answer among the owner's cached ones
        Message,
        Tid,
    };
    /// A node of the queries flattened into one table, a group's children side by side.
    struct Node {
        Test test = Test::All;
        bool negated = false;
        LogLevel level = LogLevel::Verbose;
        std::uint32_t index = 0;  ///< a group: its first child; a bit: its place; else the term's
        std::uint32_t count = 0;  ///< a group: its number of children
    };
    void place_root();
    void place(const QueryTree& tree, std::size_t first_term, std::size_t index, bool negated, std::uint32_t at);
    /// The answer that every record gives the node `index`, when there is one.
    static std::optional<bool> always(const QueryTree& tree, std::size_t index);
    Node term_node(std::uint32_t term) const;
    int cost(const QueryTree& tree, std::size_t first_term, std::size_t index) const;
    bool group_holds(const Node& group, Context& context) const;
    bool term_holds(const Node& node, Context& context) const;
    const std::string* name_of(Context& context) const;
    std::uint64_t tag_bits(std::string_view tag) const;
    std::uint64_t owner_bits(Context& context) const;
    bool owner_term_holds(std::uint32_t term, std::string_view owner, const std::string* name,
                          const State& state) const;

    std::vector<QueryTree> trees_;
    std::vector<const QueryTerm*> terms_;  ///< every term of the trees, in order
    std::vector<TextMatcher> texts_;       ///< the text test of each term
    std::vector<std::uint32_t> slots_;     ///< a cached term's place among those of its kind
    std::vector<std::uint32_t> tag_terms_;
    std::vector<std::uint32_t> owner_terms_;
    std::vector<Node> nodes_;  ///< the root first
    bool reads_age_ = false;
    bool reads_crash_ = false;
    bool reads_tid_ = false;

    using TagAnswers = std::unordered_map<std::string, std::uint64_t, TextHash, std::equal_to<>>;
    /// An owner's answers hold for the process name they were made for (none: empty).
    struct OwnerAnswer {
        std::string name;
        std::uint64_t bits = 0;
    };
    using OwnerAnswers = std::unordered_map<std::string, OwnerAnswer, TextHash, std::equal_to<>>;
    mutable TagAnswers tag_answers_;
    mutable OwnerAnswers owner_answers_;
    // Records of one tag, or one process, often come in a run: the last answer is tried before the table.
    mutable const TagAnswers::value_type* last_tag_ = nullptr;
    mutable const OwnerAnswers::value_type* last_owner_ = nullptr;
};

}  // namespace droidtail
