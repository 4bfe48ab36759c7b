#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "utils/text.h"

namespace droidtail {

/// The app's source trees (--source-root), indexed once by their .java and .kt
/// files (build/ and hidden directories skipped), and the file a frame names found in them.
class SourceIndex {
public:
    /// Indexes `roots`; a root that cannot be read is left out, and named in `unreadable`.
    explicit SourceIndex(const std::vector<std::string>& roots, std::vector<std::string>* unreadable = nullptr);

    /// The file of a Java frame of `class_name` logged in `file` ("Baz.kt"): the
    /// one at the path its package gives (com/foo/Baz.kt), else the only one of
    /// that name, else the one whose package line names the package. Null when none is.
    const std::string* find_java(std::string_view class_name, std::string_view file) const;

    /// The file a native frame's `path` (as the symbols name it) is under a
    /// root: the longest of its suffixes that one of the roots holds.
    std::optional<std::string> find_native(std::string_view path) const;

    /// How many source files the roots hold.
    std::size_t size() const { return files_; }

private:
    /// The package a source file's `package` line names, read once.
    const std::string& package_of(const std::string& path) const;

    std::vector<std::string> roots_;  ///< absolute, without a trailing '/'
    /// Absolute paths by file name, each list in the order the roots and their trees give.
    std::unordered_map<std::string, std::vector<std::string>, TextHash, std::equal_to<>> by_name_;
    std::size_t files_ = 0;
    mutable std::unordered_map<std::string, std::string> packages_;
    mutable std::unordered_map<std::string, std::optional<std::string>, TextHash, std::equal_to<>> native_;
};

}  // namespace droidtail
