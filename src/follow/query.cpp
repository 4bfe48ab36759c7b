/*
 * Turns parsed query trees into a flat array of nodes and tests log records against it. The
 * constructor numbers the terms of all trees in one row, gives patterns on tags and owners a bit
 * in a cached word, and then lays out the nodes, cheapest tests first. Evaluation walks groups
 * with group_holds and terms with term_holds, stopping as soon as a group is settled; a Context
 * carries what was already looked up for the record. The const tests update the caches of tag and
 * owner answers as they run, so one Query must not be used from two threads at once.
 */
#include "follow/query.h"

#include <algorithm>
#include <numeric>

#include "follow/filters.h"
#include "follow/stack_frame.h"

namespace droidtail {

namespace {

// Enough for every distinct tag and process of a long session; past it the cache starts over.
constexpr std::size_t MAX_CACHED = 4096;
// The cached answers of one tag or owner are the bits of one word: patterns past these are tried on each record.
constexpr std::size_t MAX_SLOTS = 64;

using Kind = QueryTree::Node::Kind;

// These keys are all answered from the record's PID and the name known for it, so their patterns
// can share one cached word for each owner.
bool is_owner_key(QueryKey key) { return key == QueryKey::Package || key == QueryKey::Process || key == QueryKey::Pid; }

/// The node that `index` stands for once the negations before it are passed.
std::size_t past_negations(const QueryTree& tree, std::size_t index) {
    while (tree.nodes[index].kind == Kind::Not) index = tree.nodes[index].children.front();
    return index;
}

// A term's test, inlined where a group's children are tried.
#define DROIDTAIL_QUERY_TERM [[gnu::always_inline]] inline

}  // namespace

bool counts_as_mine(const std::string* name, const State& state) {
    // A PID named on the command line is followed whatever its name; a name by the packages named.
    if (!name) return false;
    // An empty name marks a PID that was followed without one. With pids_only, any PID that has an
    // entry counts.
    if (name->empty() || state.pids_only) return true;
    // With no package or process named, nothing counts as mine, and the matcher is not asked about
    // two empty lists.
    return (!state.named_processes.empty() || !state.catchall_packages.empty()) &&
           is_matching_package(*name, state.named_processes, state.catchall_packages);
}

// terms_ points into trees_, so the trees must stay where they are once this has run. terms_,
// texts_ and slots_ run in parallel: with trees of 2 and 3 terms, term 1 of the second tree has
// index 3 in each of them.
Query::Query(std::vector<QueryTree> trees) : trees_(std::move(trees)) {
    for (const auto& tree : trees_) {
        for (const auto& term : tree.terms) {
            const auto index = static_cast<std::uint32_t>(terms_.size());
            terms_.push_back(&term);
            texts_.emplace_back(term);
            // MAX_SLOTS itself means no slot. A plain text keeps it, as does a pattern that finds
            // its 64 bits taken, and term_node then gives the term a direct test.
            std::uint32_t slot = MAX_SLOTS;
            if (texts_.back().is_pattern() && term.key == QueryKey::Tag && tag_terms_.size() < MAX_SLOTS) {
                slot = static_cast<std::uint32_t>(tag_terms_.size());
                tag_terms_.push_back(index);
            } else if (texts_.back().is_pattern() && is_owner_key(term.key) && owner_terms_.size() < MAX_SLOTS) {
                slot = static_cast<std::uint32_t>(owner_terms_.size());
                owner_terms_.push_back(index);
            }
            slots_.push_back(slot);
            reads_age_ = reads_age_ || term.key == QueryKey::Age;
            reads_crash_ = reads_crash_ || (term.key == QueryKey::Is && term.is == QueryIs::Crash);
            reads_tid_ = reads_tid_ || term.key == QueryKey::Tid;
        }
    }
    // Must come last: ordering the nodes by cost reads texts_ and slots_ for the terms of all
    // trees.
    place_root();
}

// Node 0 is the root, and it is a group in both branches. There must be at least one tree.
void Query::place_root() {
    nodes_.resize(1);
    const QueryTree& only = trees_.front();
    // Negations are looked through, so a negated group is placed directly as well, while a negated
    // lone term still gets a group around it.
    if (trees_.size() == 1 && only.nodes[past_negations(only, only.root)].kind != Kind::Term) {
        place(only, 0, only.root, false, 0);
        return;
    }
    // Several queries are one AND; a lone term a group of one: evaluation starts at a group.
    std::vector<std::size_t> first_terms;
    // Counts the terms before each tree, in the constructor's numbering: trees of 3, 2 and 4 terms
    // start at 0, 3 and 5.
    std::size_t terms = 0;
    for (const auto& tree : trees_) {
        first_terms.push_back(terms);
        terms += tree.terms.size();
    }
    // Indices are sorted rather than the trees, because first_terms and the pointers in terms_ go
    // by the trees' original places.
    std::vector<std::size_t> order(trees_.size());
    std::iota(order.begin(), order.end(), 0);
    // If this removes every tree, the root is an AND of no children, which holds for every record,
    // as it should.
    std::erase_if(order, [&](std::size_t i) { return always(trees_[i], trees_[i].root) == true; });
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return cost(trees_[a], first_terms[a], trees_[a].root) < cost(trees_[b], first_terms[b], trees_[b].root);
    });
    nodes_[0] = Node{Test::All, false, LogLevel::Verbose, 1, static_cast<std::uint32_t>(order.size())};
    // The places of all children are taken before the first is filled, since place appends the
    // nodes of deeper groups at the end and a group's children must lie side by side.
    nodes_.resize(1 + order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        const QueryTree& tree = trees_[order[i]];
        place(tree, first_terms[order[i]], tree.root, false, static_cast<std::uint32_t>(1 + i));
    }
}

// Writes the node for tree node `index` into nodes_[at], which must already exist, and appends
// what lies below it. The target is passed as an index because nodes_ grows during the recursion,
// which would leave a reference dangling.
void Query::place(const QueryTree& tree, std::size_t first_term, std::size_t index, bool negated, std::uint32_t at) {
    // A negation becomes a flag of what it negates: no node of its own to go through.
    const auto& node = tree.nodes[index];
    // Each negation flips the flag, so two in a row cancel out.
    if (node.kind == Kind::Not) return place(tree, first_term, node.children.front(), !negated, at);
    if (node.kind == Kind::Term) {
        nodes_[at] = term_node(static_cast<std::uint32_t>(first_term + node.term));
        nodes_[at].negated = negated;
        return;
    }
    // The order of the children does not change the answer: the cheap ones first settle most records.
    std::vector<std::size_t> children = node.children;
    // A child that holds for every record (level:V in an AND) changes nothing: it is left out.
    const bool identity = node.kind != Kind::Or;
    // An AND drops children that always hold, an OR those that never do, such as a negated
    // level:V. A child whose answer is not known in advance gives nullopt, which equals neither
    // and stays.
    std::erase_if(children, [&](std::size_t child) { return always(tree, child) == identity; });
    std::stable_sort(children.begin(), children.end(), [&](std::size_t a, std::size_t b) {
        return cost(tree, first_term, a) < cost(tree, first_term, b);
    });
    // With only the root placed, a group of three children takes nodes 1 to 3, and the first child
    // that is a group starts its own children at 4.
    const auto first = static_cast<std::uint32_t>(nodes_.size());
    nodes_[at] = Node{node.kind == Kind::Or ? Test::Any : Test::All, negated, LogLevel::Verbose, first,
                      static_cast<std::uint32_t>(children.size())};
    nodes_.resize(nodes_.size() + children.size());
    for (std::size_t i = 0; i < children.size(); ++i) {
        place(tree, first_term, children[i], false, static_cast<std::uint32_t>(first + i));
    }
}

// Says true or false only for a term whose answer is the same for every record, and nullopt for
// the rest. Groups are not looked into, so one made up of such terms also gives nullopt.
std::optional<bool> Query::always(const QueryTree& tree, std::size_t index) {
    bool negated = false;
    for (; tree.nodes[index].kind == Kind::Not; index = tree.nodes[index].children.front()) negated = !negated;
    const auto& node = tree.nodes[index];
    if (node.kind != Kind::Term) return std::nullopt;
    const QueryTerm& term = tree.terms[node.term];
    // Verbose is the lowest level, so "at least Verbose" takes in every record; a whole match asks
    // for exactly Verbose and can fail.
    if (term.key == QueryKey::Level && term.match != QueryMatch::Whole && term.level == LogLevel::Verbose) {
        return !negated;
    }
    return std::nullopt;
}

// What a node's index means depends on its test: the term's number for a direct test, the bit's
// number for TagBit and OwnerBit, and the first child for a group.
Query::Node Query::term_node(std::uint32_t index) const {
    const QueryTerm& term = *terms_[index];
    Node node{Test::Message, false, term.level, index, 0};
    if (slots_[index] < MAX_SLOTS) {
        node.test = term.key == QueryKey::Tag ? Test::TagBit : Test::OwnerBit;
        node.index = slots_[index];
        return node;
    }
    switch (term.key) {
        case QueryKey::Level: node.test = term.match == QueryMatch::Whole ? Test::LevelIs : Test::LevelAtLeast; break;
        case QueryKey::Age: node.test = Test::Age; break;
        case QueryKey::Is: node.test = term.is == QueryIs::Crash ? Test::Crash : Test::Stacktrace; break;
        case QueryKey::Tag: node.test = Test::Tag; break;
        case QueryKey::Pid: node.test = Test::Pid; break;
        case QueryKey::Process: node.test = Test::Process; break;
        case QueryKey::Package: node.test = term.mine ? Test::Mine : Test::Package; break;
        case QueryKey::Message: node.test = Test::Message; break;
        case QueryKey::Tid: node.test = Test::Tid; break;
    }
    return node;
}

// A rank for sorting, not a measured time. Level, age and crash tests rank 0, as they only compare
// values at hand. A tag pattern with a slot ranks 4, one without 2 + 4 = 6, and a message pattern
// 6 + 4 = 10. It changes the order of tests, never the answer.
int Query::cost(const QueryTree& tree, std::size_t first_term, std::size_t index) const {
    const auto& node = tree.nodes[index];
    if (node.kind != Kind::Term) {
        int most = 0;
        // A group ranks as its dearest child, since it may have to go that far. A negation has a
        // single child and takes its rank.
        for (const std::size_t child : node.children) most = std::max(most, cost(tree, first_term, child));
        return most;
    }
    const auto term = static_cast<std::uint32_t>(first_term + node.term);
    const int pattern = texts_[term].is_pattern() ? 4 : 0;
    switch (term_node(term).test) {
        case Test::Pid: return 1 + pattern;
        case Test::Tag:
        case Test::Tid: return 2 + pattern;
        case Test::Process:
        case Test::Package:
        case Test::Mine: return 3 + pattern;  // the PID's name looked up first
        case Test::TagBit: return 4;
        case Test::OwnerBit: return 5;
        case Test::Message: return 6 + pattern;
        case Test::Stacktrace: return 7;
        default: return 0;
    }
}

// The group's own negated flag is not applied here but left to the caller, as the loop does for
// the groups inside this one.
bool Query::group_holds(const Node& group, Context& context) const {
    // The children that are terms are tried here, inlined: most children are.
    const bool any = group.test == Test::Any;
    const Node* const end = nodes_.data() + group.index + group.count;
    for (const Node* child = nodes_.data() + group.index; child != end; ++child) {
        const bool is_group = child->test == Test::All || child->test == Test::Any;
        const bool holds = (is_group ? group_holds(*child, context) : term_holds(*child, context)) != child->negated;
        // In an OR the first child that holds settles it as true, in an AND the first that fails
        // settles it as false. With no child to settle it, an empty OR is false and an empty AND
        // true.
        if (holds == any) return any;
    }
    return !any;
}

// Gives the plain answer, before the node's negation. An age test includes its limit: with a
// reference of 1000 and an age of 300, a stamp of 700 passes and 699 does not.
DROIDTAIL_QUERY_TERM bool Query::term_holds(const Node& node, Context& context) const {
    const LogRecord& record = context.input.record;
    switch (node.test) {
        case Test::LevelAtLeast: return record.level >= node.level;
        case Test::LevelIs: return record.level == node.level;
        case Test::Age:
            // A record without a time is kept: its age is not known.
            return !context.input.stamp ||
                   *context.input.stamp >= context.input.age_reference - terms_[node.index]->age;
        case Test::Crash: return context.input.in_crash;
        case Test::Stacktrace: return classify_frame(record.message) != FrameKind::NotAFrame;
        case Test::Tag: return texts_[node.index].found_in(record.tag);
        case Test::Pid: return texts_[node.index].found_in(context.input.owner);
        case Test::Process:
        case Test::Package:
        case Test::Mine: return owner_term_holds(node.index, context.input.owner, name_of(context), context.state);
        case Test::TagBit:
            // The first cached tag term works out the bits of all tag patterns; later ones for the
            // same record only read theirs.
            if (!context.tags) context.tags = tag_bits(record.tag);
            return (*context.tags >> node.index) & 1;
        case Test::OwnerBit:
            if (!context.owners) context.owners = owner_bits(context);
            return (*context.owners >> node.index) & 1;
        case Test::Message: return texts_[node.index].found_in(record.message);
        case Test::Tid: return texts_[node.index].found_in(record.tid);
        case Test::All:
        case Test::Any: break;
    }
    return false;
}

const std::string* Query::name_of(Context& context) const {
    // Two kinds of nothing are kept apart: an unset name has not been looked up yet, while a null
    // pointer means that the PID has no entry. A miss is therefore not looked up again for the
    // same record.
    if (!context.name) {
        const auto known = context.state.pids_map.find(context.input.owner);
        context.name = known != context.state.pids_map.end() ? &known->second : nullptr;
    }
    return *context.name;
}

std::uint64_t Query::tag_bits(std::string_view tag) const {
    // Neighbouring records often share a tag, and this spares them the lookup in the map.
    if (last_tag_ && last_tag_->first == tag) return last_tag_->second;
    auto known = tag_answers_.find(tag);
    if (known == tag_answers_.end()) {
        const std::uint64_t limit_hits = match_limit_hits();
        std::uint64_t bits = 0;
        for (std::size_t i = 0; i < tag_terms_.size(); ++i) {
            // Bit i belongs to tag_terms_[i], the slot the constructor gave out: slot 2 sets the
            // value 4 here and is read back by shifting right by 2.
            if (texts_[tag_terms_[i]].found_in(tag)) bits |= std::uint64_t{1} << i;
        }
        // Answers cut short by a match limit are not kept: each record meets the limit, and is counted.
        if (match_limit_hits() != limit_hits) return bits;
        // Clearing leaves last_tag_ pointing at a removed entry, so it must be set again below
        // before anything reads it.
        if (tag_answers_.size() >= MAX_CACHED) tag_answers_.clear();
        known = tag_answers_.emplace(std::string(tag), bits).first;
    }
    last_tag_ = &*known;
    return known->second;
}

std::uint64_t Query::owner_bits(Context& context) const {
    const std::string_view owner = context.input.owner;
    const std::string* const known = name_of(context);
    const std::string_view name = known ? std::string_view(*known) : std::string_view();
    // A PID may be given to another process, or forgotten: an answer holds for the name it was made for.
    if (last_owner_ && last_owner_->first == owner && last_owner_->second.name == name) return last_owner_->second.bits;
    auto answer = owner_answers_.find(owner);
    // An entry under another name is worked out again in full, as the process and package patterns
    // may answer differently for the new name.
    if (answer == owner_answers_.end() || answer->second.name != name) {
        const std::uint64_t limit_hits = match_limit_hits();
        std::uint64_t bits = 0;
        for (std::size_t i = 0; i < owner_terms_.size(); ++i) {
            if (owner_term_holds(owner_terms_[i], owner, known, context.state)) bits |= std::uint64_t{1} << i;
        }
        if (match_limit_hits() != limit_hits) return bits;  // not kept, as a tag's
        if (answer == owner_answers_.end()) {
            // Only a new owner can make the cache start over; a known one with a changed name is
            // overwritten in place.
            if (owner_answers_.size() >= MAX_CACHED) owner_answers_.clear();
            answer = owner_answers_.emplace(std::string(owner), OwnerAnswer{}).first;
        }
        answer->second = OwnerAnswer{std::string(name), bits};
    }
    last_owner_ = &*answer;
    return answer->second.bits;
}

// Answers one owner term without the cache, for direct tests and for filling owner_bits alike. A
// PID with no known name is matched as an empty text.
bool Query::owner_term_holds(std::uint32_t index, std::string_view owner, const std::string* name,
                             const State& state) const {
    const QueryTerm& term = *terms_[index];
    const TextMatcher& text = texts_[index];
    const std::string_view known_name = name ? std::string_view(*name) : std::string_view();
    if (term.key == QueryKey::Pid) return text.found_in(owner);
    if (term.key == QueryKey::Process) return text.found_in(known_name);
    // Tried before the text, because a "mine" term is decided by what the session follows and not
    // by a text of its own.
    if (term.mine) return counts_as_mine(name, state);
    // A package term sees the name up to the colon: for "com.app:remote" it is matched against
    // "com.app", while a process term is matched against the whole name.
    return text.found_in(known_name.substr(0, known_name.find(':')));
}

}  // namespace droidtail
