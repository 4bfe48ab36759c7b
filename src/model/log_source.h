#pragma once

#include <optional>
#include <string_view>

namespace droidtail {

/// What the read loop reads from: the logcat child or standard input.
class LogSource {
public:
    virtual ~LogSource() = default;
    /// Absent while the source runs; its exit status once it has ended.
    virtual std::optional<int> poll() = 0;
    /// The next line, decoded as UTF-8 (U+FFFD for undecodable bytes); false at end.
    /// `line` stays valid until the next read.
    virtual bool read_line(std::string_view& line) = 0;
};

}  // namespace droidtail
