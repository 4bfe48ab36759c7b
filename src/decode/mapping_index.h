#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace droidtail {

/// A mapping file that could not be read; what() names it and says why.
class MappingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// One method line of a mapping: `start:end:type name(args):origStart:origEnd -> obf`.
/// Its names view the text the index keeps.
struct MappedMethod {
    static constexpr std::int32_t NONE = -1;
    std::string_view obfuscated;  ///< the name in the obfuscated code
    /// The original method's name, qualified by its class when that is another
    /// one (a method inlined from it).
    std::string_view qualified_name;
    std::int32_t start = NONE;  ///< the obfuscated line range, NONE when the line gives none
    std::int32_t end = NONE;
    std::int32_t original_start = NONE;  ///< the original range, NONE when it is the obfuscated one
    std::int32_t original_end = NONE;    ///< NONE for a single original line (an inlining caller's)

    std::string_view name() const { return qualified_name.substr(qualified_name.rfind('.') + 1); }
    /// The class that qualifies the name, else empty.
    std::string_view qualifier() const {
        const std::size_t dot = qualified_name.rfind('.');
        return dot == std::string_view::npos ? std::string_view() : qualified_name.substr(0, dot);
    }
    bool has_range() const { return start != NONE; }
    bool covers(std::int32_t line) const { return has_range() && start <= line && line <= end; }
    /// The original line of obfuscated `line`, which the range covers.
    std::int32_t original_line(std::int32_t line) const {
        if (original_start == NONE) return line;
        if (original_end == NONE) return original_start;
        // In 64 bits: the index takes no range whose lines would leave 32 (see fits()).
        return static_cast<std::int32_t>(std::int64_t{original_start} + line - start);
    }
    /// Whether every original line of the range is a 32-bit number, as the frames' are.
    bool fits() const {
        if (!has_range() || original_start == NONE || original_end == NONE) return true;
        const std::int64_t last = std::int64_t{original_start} + end - start;
        return last >= INT32_MIN && last <= INT32_MAX;
    }
    /// Whether it belongs to the same inline group as `other`, the line above it.
    bool inlined_with(const MappedMethod& other) const {
        return has_range() && start == other.start && end == other.end && obfuscated == other.obfuscated;
    }
};

/// One class of a mapping and its methods (fields are not kept: no frame names one).
struct MappedClass {
    std::string_view original;
    std::string_view obfuscated;
    std::string_view source_file;  ///< from R8's sourceFile comment, else empty
    std::uint32_t first_method = 0;
    std::uint32_t method_count = 0;
};

/// ProGuard and R8 mapping files, read once into one index: the texts are kept
/// whole and every name views them, so the index costs little more than the files.
/// A class in more than one file is taken from the first that names it.
class MappingIndex {
public:
    /// Reads and indexes one more mapping file; returns how many class lines it
    /// holds. Throws MappingError.
    std::size_t add_file(const std::string& path);
    /// Indexes mapping text (kept by the index); returns how many class lines it holds.
    std::size_t add_text(std::string text);

    /// The class whose obfuscated name is `name`, or null.
    const MappedClass* by_obfuscated(std::string_view name) const;
    /// The class whose original name is `name`, or null.
    const MappedClass* by_original(std::string_view name) const;
    /// The methods of `mapped`, in the file's order.
    std::span<const MappedMethod> methods(const MappedClass& mapped) const {
        return std::span<const MappedMethod>(methods_).subspan(mapped.first_method, mapped.method_count);
    }
    bool empty() const { return classes_.empty(); }
    /// The bytes the index holds: the texts and the tables.
    std::size_t memory_size() const;

private:
    std::size_t parse(std::string_view text);
    void add_member(std::string_view line, MappedClass& current);

    std::vector<std::unique_ptr<std::string>> texts_;
    std::vector<MappedClass> classes_;
    std::vector<MappedMethod> methods_;
    std::unordered_map<std::string_view, std::uint32_t> by_obfuscated_;
    std::unordered_map<std::string_view, std::uint32_t> by_original_;
};

}  // namespace droidtail
