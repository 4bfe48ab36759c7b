#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/log_level.h"
#include "regex.h"
#include "text.h"

namespace droidtail {

struct CliArgs;
struct State;

/// Tags of noisy system and vendor components, each a pattern; -I ignores them anchored.
extern const std::array<std::string_view, 72> SYSTEM_TAGS;

/// A tag entry with a special character that does not compile as a pattern;
/// what() names the entry and says what is wrong with it.
class TagPatternError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// An ignore or include list compiled once: each entry a substring, and an
/// entry with a special character also a pattern matched at the start of the tag.
class TagMatcher {
public:
    TagMatcher() = default;
    /// Throws TagPatternError for an entry that cannot be used as a pattern.
    explicit TagMatcher(std::vector<std::string> entries);

    bool empty() const { return entries_.empty(); }
    bool matches(std::string_view tag) const;

private:
    struct Entry {
        std::string text;
        std::unique_ptr<Regex> pattern;  ///< set when the entry holds a special character
    };
    bool evaluate(std::string_view tag) const;

    std::vector<Entry> entries_;
    /// Tags repeat from line to line: each answer is worked out once, within a bound.
    mutable std::unordered_map<std::string, bool, TextHash, std::equal_to<>> answers_;
};

/// True when some entry of `tags` matches `tag`. Each distinct pattern entry is
/// compiled on its first use and kept (one that does not compile counts by its
/// text alone); the line filters use the TagMatcher built at start-up instead.
bool is_matching_tag(std::string_view tag, const std::vector<std::string>& tags);

/// True when the process `token` is followed.
bool is_matching_package(std::string_view token, const std::vector<std::string>& named_processes,
                         const std::vector<std::string>& catchall_packages);

/// True when the filters drop a parsed line (PID, level, ignore list, include list).
bool is_line_dropped(std::string_view owner_pid, LogLevel level, std::string_view tag, const State& state,
                     const CliArgs& args);

/// A DEBUG native backtrace frame is shown under the followed application's PID:
/// may replace `message` and `owner_pid` (which may become absent).
void reattribute_backtrace(std::string_view tag, std::string_view& message,
                           std::optional<std::string_view>& owner_pid, const State& state);

}  // namespace droidtail
