#include "follow/query.h"

#include "follow/filters.h"
#include "follow/stack_frame.h"

namespace droidtail {

namespace {

// Enough for every distinct tag and process of a long session; past it the cache starts over.
constexpr std::size_t MAX_CACHED = 4096;
constexpr std::size_t MAX_SLOTS = 64;

using Kind = QueryTree::Node::Kind;

bool is_owner_key(QueryKey key) { return key == QueryKey::Package || key == QueryKey::Process || key == QueryKey::Pid; }

}  // namespace

struct Query::Context {
    const QueryRecord& input;
    const State& state;
    std::optional<std::uint64_t> tags;
    std::optional<std::uint64_t> owners;
};

bool text_matches(const QueryTerm& term, std::string_view text) {
    switch (term.match) {
        case QueryMatch::Contains: return text.find(term.value) != std::string_view::npos;
        case QueryMatch::Whole: return text == term.value;
        case QueryMatch::Pattern: return term.pattern->search(text).has_value();
    }
    return false;
}

Query::Query(std::vector<QueryTree> trees) : trees_(std::move(trees)) {
    for (const auto& tree : trees_) {
        auto& slots = slots_.emplace_back();
        for (const auto& term : tree.terms) {
            if (term.key == QueryKey::Tag) {
                slots.push_back(tag_terms_.size());
                tag_terms_.push_back(&term);
            } else if (is_owner_key(term.key)) {
                slots.push_back(owner_terms_.size());
                owner_terms_.push_back(&term);
            } else {
                slots.push_back(0);
            }
            reads_age_ = reads_age_ || term.key == QueryKey::Age;
            reads_crash_ = reads_crash_ || (term.key == QueryKey::Is && term.is == QueryIs::Crash);
            reads_tid_ = reads_tid_ || term.key == QueryKey::Tid;
        }
    }
    cache_tags_ = !tag_terms_.empty() && tag_terms_.size() <= MAX_SLOTS;
    cache_owners_ = !owner_terms_.empty() && owner_terms_.size() <= MAX_SLOTS;
}

bool Query::matches(const QueryRecord& input, const State& state) const {
    Context context{input, state, std::nullopt, std::nullopt};
    for (std::size_t tree = 0; tree < trees_.size(); ++tree) {
        if (!holds(tree, trees_[tree].root, context)) return false;
    }
    return true;
}

bool Query::holds(std::size_t tree, std::size_t node_index, Context& context) const {
    const auto& node = trees_[tree].nodes[node_index];
    switch (node.kind) {
        case Kind::Term: return term_holds(trees_[tree].terms[node.term], slots_[tree][node.term], context);
        case Kind::Not: return !holds(tree, node.children.front(), context);
        case Kind::And:
            for (const std::size_t child : node.children) {
                if (!holds(tree, child, context)) return false;
            }
            return true;
        case Kind::Or:
            for (const std::size_t child : node.children) {
                if (holds(tree, child, context)) return true;
            }
            return false;
    }
    return false;
}

bool Query::term_holds(const QueryTerm& term, std::size_t slot, Context& context) const {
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
            return term.match == QueryMatch::Whole ? record.level == term.level : record.level >= term.level;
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
    if (const auto known = tag_answers_.find(tag); known != tag_answers_.end()) return known->second;
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < tag_terms_.size(); ++i) {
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
        if (owner_answers_.size() >= MAX_CACHED) owner_answers_.clear();
        answer = owner_answers_.emplace(std::string(owner), OwnerAnswer{}).first;
    }
    answer->second = OwnerAnswer{std::string(name), bits};
    return bits;
}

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
    return text_matches(term, name.substr(0, name.find(':')));
}

}  // namespace droidtail
