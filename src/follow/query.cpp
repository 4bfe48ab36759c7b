/*
 * Evaluates compiled filter queries against log records. The constructor flattens the parsed trees
 * into one node table and gives each tag or owner term a slot; matches then walks from the root
 * and leaves a group at the first child that settles it. Tag and owner terms are answered together
 * as a 64-bit mask, one bit per slot, which is cached across records and held in the Context for
 * one call. The caches are mutable members changed from const methods without a lock, so calls on
 * one Query must not overlap.
 */
#include "follow/query.h"

#include <cstring>

#include "follow/filters.h"
#include "follow/stack_frame.h"

namespace droidtail {

namespace {

// Enough for every distinct tag and process of a long session; past it the cache starts over.
constexpr std::size_t MAX_CACHED = 4096;
// Each cached term takes one bit of a std::uint64_t, and a shift by 64 or more is undefined. With
// more terms than this the cache stays off and each term is tested directly.
constexpr std::size_t MAX_SLOTS = 64;

using Kind = QueryTree::Node::Kind;

// A term's test, inlined where a node's children are tried.
#define DROIDTAIL_QUERY_TERM [[gnu::always_inline]] inline

bool is_owner_key(QueryKey key) { return key == QueryKey::Package || key == QueryKey::Process || key == QueryKey::Pid; }

}  // namespace

// Lives for one matches call. The masks stay empty until the first tag or owner term is reached,
// so a query settled before that does no lookup, and later terms on the same record only test a
// bit.
struct Query::Context {
    const QueryRecord& input;
    const State& state;
    std::optional<std::uint64_t> tags;
    std::optional<std::uint64_t> owners;
};

namespace {

/// Whether `text` holds `value`, found by its byte at `rare_at`: memchr skips to each
/// place of that byte, where a search by the first byte stops at every common letter.
bool contains(std::string_view text, std::string_view value, std::size_t rare_at) {
    // Has to come first: an empty value has no byte at rare_at to look for.
    if (value.empty()) return true;
    // Without this the unsigned subtraction below would wrap and the scan would run past the text.
    if (value.size() > text.size()) return false;
    const char* begin = text.data() + rare_at;
    // Only places where the rare byte can stand in a full match are scanned. For a text of 6
    // bytes, a value of 2 and rare_at 1, begin is offset 1 and end is 6 - 2 + 1 + 1 = 6, so hits
    // fall on 1 to 5 and matches start at 0 to 4.
    const char* const end = text.data() + (text.size() - value.size()) + rare_at + 1;
    while (begin < end) {
        const void* hit = std::memchr(begin, value[rare_at], static_cast<std::size_t>(end - begin));
        if (!hit) return false;
        const char* found = static_cast<const char*>(hit);
        if (std::memcmp(found - rare_at, value.data(), value.size()) == 0) return true;
        // Moves on by one byte only, since the next candidate may overlap this one.
        begin = found + 1;
    }
    return false;
}

}  // namespace

// Relies on what the parser readied: rare_at has to be an index into the value, and pattern has to
// be set when the match is Pattern. The substring and whole tests compare bytes, so case counts.
bool text_matches(const QueryTerm& term, std::string_view text) {
    switch (term.match) {
        case QueryMatch::Contains: return contains(text, term.value, term.rare_at);
        case QueryMatch::Whole: return text == term.value;
        case QueryMatch::Pattern: return term.pattern->search(text).has_value();
    }
    return false;
}

// The term pointers are taken from trees_, after the move, and stay good because the trees are not
// changed again. `slots` gets one entry per term, in term order, so that flatten can index it by
// node.term: tag:a level:e tag:b gives 0, 0, 1.
Query::Query(std::vector<QueryTree> trees) : trees_(std::move(trees)) {
    std::vector<std::uint32_t> roots;
    for (const auto& tree : trees_) {
        std::vector<std::size_t> slots;
        for (const auto& term : tree.terms) {
            if (term.key == QueryKey::Tag) {
                // Slots run on across all the trees, as the caches are shared by the whole Query.
                slots.push_back(tag_terms_.size());
                tag_terms_.push_back(&term);
            } else if (is_owner_key(term.key)) {
                slots.push_back(owner_terms_.size());
                owner_terms_.push_back(&term);
            } else {
                // A filler that keeps the indexes aligned; term_holds reads the slot only for tag
                // and owner terms.
                slots.push_back(0);
            }
            reads_age_ = reads_age_ || term.key == QueryKey::Age;
            reads_crash_ = reads_crash_ || (term.key == QueryKey::Is && term.is == QueryIs::Crash);
            reads_tid_ = reads_tid_ || term.key == QueryKey::Tid;
        }
        roots.push_back(flatten(tree, tree.root, slots, false));
    }
    // Several queries are one AND.
    if (roots.size() == 1) {
        root_ = roots.front();
    } else {
        // With no trees at all this is an And without children, which holds for every record.
        root_ = add_group(Kind::And, false, roots);
    }
    cache_tags_ = !tag_terms_.empty() && tag_terms_.size() <= MAX_SLOTS;
    cache_owners_ = !owner_terms_.empty() && owner_terms_.size() <= MAX_SLOTS;
}

// The children must already be in nodes_. Their indexes are appended as one unbroken run, which is
// why a node needs only a start and a count.
std::uint32_t Query::add_group(Kind kind, bool negated, const std::vector<std::uint32_t>& children) {
    Node group{kind,
               negated,
               nullptr,
               0,
               static_cast<std::uint32_t>(children_.size()),
               static_cast<std::uint32_t>(children.size())};
    children_.insert(children_.end(), children.begin(), children.end());
    nodes_.push_back(group);
    return static_cast<std::uint32_t>(nodes_.size() - 1);
}

// Two negations cancel out, as each one flips the flag on the way down. A negated group keeps the
// flag on itself, so its children start again from false.
std::uint32_t Query::flatten(const QueryTree& tree, std::size_t index, const std::vector<std::size_t>& slots,
                             bool negated) {
    // A negation becomes a flag of what it negates: no node of its own to go through.
    const auto& node = tree.nodes[index];
    if (node.kind == Kind::Not) return flatten(tree, node.children.front(), slots, !negated);
    if (node.kind == Kind::Term) {
        nodes_.push_back(
            Node{Kind::Term, negated, &tree.terms[node.term], static_cast<std::uint32_t>(slots[node.term]), 0, 0});
        return static_cast<std::uint32_t>(nodes_.size() - 1);
    }
    std::vector<std::uint32_t> children;
    // Nested groups append their own runs to children_ during this loop; collecting the indexes
    // locally keeps this group's run in one piece.
    for (const std::size_t child : node.children) children.push_back(flatten(tree, child, slots, false));
    return add_group(node.kind, negated, children);
}

bool Query::matches(const QueryRecord& input, const State& state) const {
    Context context{input, state, std::nullopt, std::nullopt};
    return node_holds(nodes_[root_], context);
}

bool Query::node_holds(const Node& node, Context& context) const {
    if (node.kind == Kind::Term) return term_holds(*node.term, node.slot, context) != node.negated;
    return group_holds(node, context) != node.negated;
}

// One loop serves both kinds: an Or is settled by the first child that holds, an And by the first
// that does not, and running out of children gives the opposite answer. The group's own negated
// flag is left to the caller to apply.
bool Query::group_holds(const Node& group, Context& context) const {
    // The children that are terms are tried here, inlined: most children are.
    const bool any = group.kind == Kind::Or;
    for (std::uint32_t i = group.first_child; i < group.first_child + group.child_count; ++i) {
        const Node& child = nodes_[children_[i]];
        const bool holds = child.kind == Kind::Term ? term_holds(*child.term, child.slot, context) != child.negated
                                                    : group_holds(child, context) != child.negated;
        if (holds == any) return any;
    }
    return !any;
}

DROIDTAIL_QUERY_TERM bool Query::term_holds(const QueryTerm& term, std::size_t slot, Context& context) const {
    const LogRecord& record = context.input.record;
    switch (term.key) {
        case QueryKey::Tag:
            if (!cache_tags_) return text_matches(term, record.tag);
            if (!context.tags) context.tags = tag_bits(record.tag);
            return (*context.tags >> slot) & 1;
        case QueryKey::Package:
        case QueryKey::Process:
        case QueryKey::Pid:
            if (!cache_owners_) {
                // Without the cache the name is looked up again for each owner term.
                const auto known = context.state.pids_map.find(context.input.owner);
                const bool found = known != context.state.pids_map.end();
                return owner_term_holds(term, context.input.owner, found ? std::string_view(known->second) : "", found,
                                        context.state);
            }
            if (!context.owners) context.owners = owner_bits(context.input.owner, context.state);
            return (*context.owners >> slot) & 1;
        case QueryKey::Message: return text_matches(term, record.message);
        case QueryKey::Tid: return text_matches(term, record.tid);
        case QueryKey::Level:
            // Whole asks for this very level, otherwise the level is a floor: level:w keeps
            // warnings and above, level=:w warnings alone. This needs LogLevel's values to rise
            // with severity.
            return term.match == QueryMatch::Whole ? record.level == term.level : record.level >= term.level;
        // The bound is inclusive: with a reference of 1000 and an age of 300, a stamp of 700 holds
        // and 699 does not.
        case QueryKey::Age:
            // A record without a time is kept: its age is not known.
            return !context.input.stamp || *context.input.stamp >= context.input.age_reference - term.age;
        case QueryKey::Is:
            return term.is == QueryIs::Crash ? context.input.in_crash
                                             : classify_frame(record.message) != FrameKind::NotAFrame;
    }
    return false;
}

std::uint64_t Query::tag_bits(std::string_view tag) const {
    // Records of one tag often come in a run: the last answer is tried before the table.
    if (last_tag_valid_ && tag == last_tag_) return last_tag_bits_;
    last_tag_.assign(tag);
    last_tag_valid_ = true;
    last_tag_bits_ = tag_bits_of(tag);
    return last_tag_bits_;
}

std::uint64_t Query::tag_bits_of(std::string_view tag) const {
    if (const auto known = tag_answers_.find(tag); known != tag_answers_.end()) return known->second;
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < tag_terms_.size(); ++i) {
        // Bit i answers tag_terms_[i]. With tag:net in slot 0 and tag:wifi in slot 1, the tag
        // "netd" gives 1.
        if (text_matches(*tag_terms_[i], tag)) bits |= std::uint64_t{1} << i;
    }
    if (tag_answers_.size() >= MAX_CACHED) tag_answers_.clear();
    tag_answers_.emplace(std::string(tag), bits);
    return bits;
}

std::uint64_t Query::owner_bits(std::string_view owner, const State& state) const {
    const auto known = state.pids_map.find(owner);
    const bool found = known != state.pids_map.end();
    const std::string_view name = found ? std::string_view(known->second) : std::string_view();
    // A PID may be given to another process: the answer holds for the name it was made for.
    auto answer = owner_answers_.find(owner);
    if (answer != owner_answers_.end() && answer->second.name == name) return answer->second.bits;
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < owner_terms_.size(); ++i) {
        if (owner_term_holds(*owner_terms_[i], owner, name, found, state)) bits |= std::uint64_t{1} << i;
    }
    if (answer == owner_answers_.end()) {
        // clear() invalidates iterators, so it runs only when there is no entry to update, and
        // `answer` is set anew from emplace.
        if (owner_answers_.size() >= MAX_CACHED) owner_answers_.clear();
        answer = owner_answers_.emplace(std::string(owner), OwnerAnswer{}).first;
    }
    // A PID that came back with another name overwrites its old entry.
    answer->second = OwnerAnswer{std::string(name), bits};
    return bits;
}

// `known` tells a PID missing from pids_map apart from one listed with an empty name; the two
// differ for package:mine.
bool Query::owner_term_holds(const QueryTerm& term, std::string_view owner, std::string_view name, bool known,
                             const State& state) const {
    if (term.key == QueryKey::Pid) return text_matches(term, owner);
    if (term.key == QueryKey::Process) return text_matches(term, name);
    if (term.mine) {
        // A PID named on the command line is followed whatever its name; a name by the packages named.
        if (!known) return false;
        if (name.empty() || state.pids_only) return true;
        return (!state.named_processes.empty() || !state.catchall_packages.empty()) &&
               is_matching_package(name, state.named_processes, state.catchall_packages);
    }
    // A package term ignores the sub-process part: "com.app:remote" is tested as "com.app", while
    // a process term sees the full name. Without a ':' find gives npos and the name stays whole.
    return text_matches(term, name.substr(0, name.find(':')));
}

}  // namespace droidtail
