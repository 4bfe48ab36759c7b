#include "utils/pattern.h"

#include <algorithm>
#include <cstdint>

#include "utils/pattern_literals.h"
#include "utils/text.h"

namespace droidtail {

namespace {

// Backtracking steps a match may take: a base for short lines plus a share for
// every byte, so a long line can still be walked once, while hostile
// backtracking stops (as no match) within time linear in the line.
constexpr uint32_t MATCH_LIMIT = 1'000'000;
constexpr uint32_t MATCH_STEPS_PER_BYTE = 16;
constexpr uint32_t DEPTH_LIMIT = 10'000;
constexpr PCRE2_SIZE JIT_STACK_BYTES = 1u << 20;

// All text is Unicode: \d, \w and \s (and [[:alpha:]] and the like) mean the
// Unicode classes, so a no-break space is white space and a CJK tag is a word.
// \C matches one byte, which would cut a character of that text in two.
constexpr uint32_t COMPILE_OPTIONS = PCRE2_UTF | PCRE2_UCP | PCRE2_NEVER_BACKSLASH_C;

pcre2_match_context* new_match_context() {
    pcre2_match_context* c = pcre2_match_context_create(nullptr);
    pcre2_set_depth_limit(c, DEPTH_LIMIT);
    pcre2_jit_stack* stack = pcre2_jit_stack_create(32 * 1024, JIT_STACK_BYTES, nullptr);
    if (stack) pcre2_jit_stack_assign(c, nullptr, stack);
    return c;
}

void set_match_limit(pcre2_match_context* context, std::size_t subject_size) {
    const std::size_t steps = MATCH_LIMIT + MATCH_STEPS_PER_BYTE * subject_size;
    pcre2_set_match_limit(context, static_cast<uint32_t>(std::min<std::size_t>(steps, UINT32_MAX)));
}

pcre2_match_context* match_context(std::size_t subject_size) {
    static pcre2_match_context* context = new_match_context();
    set_match_limit(context, subject_size);
    return context;
}

/// The context of the searches with an offset limit: only patterns compiled
/// for one may be matched with it.
pcre2_match_context* limited_match_context(std::size_t subject_size, std::size_t last_start) {
    static pcre2_match_context* context = new_match_context();
    set_match_limit(context, subject_size);
    pcre2_set_offset_limit(context, last_start);
    return context;
}

bool is_continuation_byte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

/// `rc`, a search's result, counted when a limit cut the search short.
int counted(int rc) {
    if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT ||
        rc == PCRE2_ERROR_JIT_STACKLIMIT) [[unlikely]] {
        ++pattern_detail::limit_hits;
    }
    return rc;
}

}  // namespace

// Per thread, as the searches are: each thread's count is its own work's.
thread_local constinit std::uint64_t pattern_detail::limit_hits = 0;

Regex::Regex(std::string_view pattern, RegexUse use)
    : pattern_(pattern),
      options_((use == RegexUse::AsciiBudgeted ? COMPILE_OPTIONS & ~PCRE2_UCP : COMPILE_OPTIONS) |
               (use != RegexUse::Plain ? PCRE2_USE_OFFSET_LIMIT : 0)) {
    int error_code = 0;
    PCRE2_SIZE error_offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern_.data()), pattern_.size(), options_, &error_code,
                          &error_offset, nullptr);
    if (!code_) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(error_code, message, sizeof message);
        throw RegexError(reinterpret_cast<const char*>(message) + std::string(" at position ") +
                         std::to_string(error_offset));
    }
    match_data_ = pcre2_match_data_create_from_pattern(code_, nullptr);
    pcre2_pattern_info(code_, PCRE2_INFO_CAPTURECOUNT, &capture_count_);
    if (use != RegexUse::Plain) {
        required_ = LiteralSet(required_literals(pattern_));
    }
}

Regex::~Regex() {
    pcre2_match_data_free(match_data_);
    pcre2_code_free(anchored_code_);
    pcre2_code_free(code_);
}

Regex::Regex(Regex&& other) noexcept
    : pattern_(std::move(other.pattern_)),
      options_(other.options_),
      code_(other.code_),
      anchored_code_(other.anchored_code_),
      anchored_matches_(other.anchored_matches_),
      jit_compiled_(other.jit_compiled_),
      match_data_(other.match_data_),
      capture_count_(other.capture_count_),
      required_(std::move(other.required_)) {
    other.code_ = nullptr;
    other.anchored_code_ = nullptr;
    other.match_data_ = nullptr;
}

Regex& Regex::operator=(Regex&& other) noexcept {
    if (this != &other) {
        pcre2_match_data_free(match_data_);
        pcre2_code_free(anchored_code_);
        pcre2_code_free(code_);
        pattern_ = std::move(other.pattern_);
        options_ = other.options_;
        code_ = other.code_;
        anchored_code_ = other.anchored_code_;
        anchored_matches_ = other.anchored_matches_;
        jit_compiled_ = other.jit_compiled_;
        match_data_ = other.match_data_;
        capture_count_ = other.capture_count_;
        required_ = std::move(other.required_);
        other.code_ = nullptr;
        other.anchored_code_ = nullptr;
        other.match_data_ = nullptr;
    }
    return *this;
}

void Regex::compile_jit() const {
    pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);  // falls back to the interpreter if JIT is unavailable
    jit_compiled_ = true;
}

int Regex::run(std::string_view subject, std::size_t offset, bool anchored) const {
    if (!jit_compiled_) [[unlikely]]
        compile_jit();
    // The first anchored match runs in the interpreter: a pattern made for one
    // match (as the per-call tag test makes them) does not pay for a second compile.
    if (anchored && !anchored_code_ && anchored_matches_++ > 0) {
        int error_code = 0;
        PCRE2_SIZE error_offset = 0;
        anchored_code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern_.data()), pattern_.size(),
                                       options_ | PCRE2_ANCHORED, &error_code, &error_offset, nullptr);
        if (anchored_code_) pcre2_jit_compile(anchored_code_, PCRE2_JIT_COMPLETE);
    }
    const pcre2_code* code = anchored && anchored_code_ ? anchored_code_ : code_;
    const uint32_t options = PCRE2_NO_UTF_CHECK | (anchored && !anchored_code_ ? PCRE2_ANCHORED : 0);
    // An empty view may have a null data pointer; PCRE2 wants a valid one.
    const auto* data = reinterpret_cast<PCRE2_SPTR>(subject.data() ? subject.data() : "");
    return counted(
        pcre2_match(code, data, subject.size(), offset, options, match_data_, match_context(subject.size())));
}

int Regex::run_limited(std::string_view subject, std::size_t offset, std::size_t last_start) const {
    if (!jit_compiled_) [[unlikely]]
        compile_jit();
    const auto* data = reinterpret_cast<PCRE2_SPTR>(subject.data() ? subject.data() : "");
    return counted(pcre2_match(code_, data, subject.size(), offset, PCRE2_NO_UTF_CHECK, match_data_,
                               limited_match_context(subject.size(), last_start)));
}

bool Regex::may_match(std::string_view subject) const { return required_.empty() || required_.found_in(subject); }

RegexMatch Regex::collect(std::string_view subject, int rc) const {
    RegexMatch result;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match_data_);
    const uint32_t pairs = pcre2_get_ovector_count(match_data_);
    const uint32_t groups = capture_count_;
    for (uint32_t i = 0; i <= groups; ++i) {
        if (i < pairs && static_cast<int>(i) < rc && ovector[2 * i] != PCRE2_UNSET) {
            result.add(subject.substr(ovector[2 * i], ovector[2 * i + 1] - ovector[2 * i]));
        } else {
            result.add({});
        }
    }
    result.begin_ = ovector[0];
    result.end_ = ovector[1];
    return result;
}

std::optional<RegexMatch> Regex::match(std::string_view subject) const {
    const int rc = run(subject, 0, true);
    if (rc <= 0) return std::nullopt;
    return collect(subject, rc);
}

std::optional<RegexMatch> Regex::search(std::string_view subject, std::size_t offset) const {
    const int rc = run(subject, offset, false);
    if (rc <= 0) return std::nullopt;
    return collect(subject, rc);
}

bool Regex::matches_at_start(std::string_view subject) const { return run(subject, 0, true) > 0; }

std::size_t Regex::next_offset(std::string_view subject, const RegexMatch& match) {
    if (match.end() > match.begin()) return match.end();
    // An empty match: step over one code point so the scan moves on.
    std::size_t next = match.begin() + 1;
    while (next < subject.size() && is_continuation_byte(subject[next])) ++next;
    return next;
}

std::vector<RegexMatch> Regex::find_all(std::string_view subject) const {
    std::vector<RegexMatch> matches;
    std::size_t offset = 0;
    while (offset <= subject.size()) {
        auto found = search(subject, offset);
        if (!found) break;
        offset = next_offset(subject, *found);
        matches.push_back(std::move(*found));
    }
    return matches;
}

std::size_t Regex::find_all_within(std::string_view subject, SearchBudget& budget,
                                   std::vector<RegexMatch>& matches) const {
    // When one search could cover the whole subject, a subject without the
    // literals a match needs is known to hold none: it is charged as that search.
    const std::uint64_t whole = subject.size() + 1;
    if (budget.left() / whole >= whole && !may_match(subject)) {
        budget.spend(whole * whole);
        return std::string_view::npos;
    }
    std::size_t offset = 0;
    while (offset <= subject.size()) {
        // Each start position may be charged the bytes from here to the end.
        const std::uint64_t rest = subject.size() - offset + 1;
        const std::uint64_t starts = std::min(budget.left() / rest, rest);
        if (starts == 0) return offset;
        const int rc = run_limited(subject, offset, offset + static_cast<std::size_t>(starts) - 1);
        if (rc == PCRE2_ERROR_NOMATCH) {
            budget.spend(starts * rest);
            offset += static_cast<std::size_t>(starts);
            // A search starts on a character, never inside one.
            while (offset < subject.size() && is_continuation_byte(subject[offset])) ++offset;
            continue;
        }
        // Any other failure (a limit of the call) ends the search, as in find_all.
        if (rc <= 0) break;
        RegexMatch found = collect(subject, rc);
        budget.spend((found.begin() - offset + 1) * rest);
        offset = next_offset(subject, found);
        matches.push_back(std::move(found));
    }
    return std::string_view::npos;
}

std::string visible_pattern(std::string_view pattern) {
    std::string visible;
    append_visible_controls(visible, decode_utf8_lossy(pattern), false);
    return visible;
}

std::unique_ptr<Regex> compile_option_pattern(std::string_view pattern, std::string_view what) {
    try {
        return std::make_unique<Regex>(pattern);
    } catch (const RegexError& error) {
        throw OptionPatternError("invalid " + std::string(what) + " '" + visible_pattern(pattern) +
                                 "': " + error.what());
    }
}

}  // namespace droidtail
