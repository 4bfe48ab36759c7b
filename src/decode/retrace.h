#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "decode/mapping_index.h"

namespace droidtail {

/// Writes the Java frames and exception names of obfuscated code as the
/// original code's, from a mapping, as R8's retrace writes them.
class Retracer {
public:
    explicit Retracer(const MappingIndex& index) : index_(index) {}

    /// The lines that a frame "at CLASS.METHOD(FILE:LINE)" (the blanks before
    /// it kept) stands for, innermost first: several where the range inlines
    /// methods. With several candidates the first is written and the others
    /// counted after it. False (and `lines` empty) when the mapping does not
    /// know the class.
    bool frame(std::string_view message, std::vector<std::string>& lines) const;

    /// `message` with its exception class retraced: "Caused by: X…",
    /// "Suppressed: X…" and, for a crash's first line (`first_line`), "X: …"
    /// or "X". False when there is none the mapping knows.
    bool exception(std::string_view message, bool first_line, std::string& out) const;

private:
    /// The source file of original class `name`, from the mapping or inferred
    /// from the name, with the extension of the logged `file`.
    std::string source_file(std::string_view name, std::string_view file) const;

    const MappingIndex& index_;
};

}  // namespace droidtail
