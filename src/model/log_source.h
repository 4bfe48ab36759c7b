#pragma once

#include <optional>
#include <string>

namespace droidtail {

/// What the read loop reads from: the logcat child or standard input.
class LogSource {
public:
    virtual ~LogSource() = default;
    /// Absent while the source runs; its exit status once it has ended.
    virtual std::optional<int> poll() = 0;
    /// The next line, decoded as UTF-8 (U+FFFD for undecodable bytes); false at end.
    virtual bool read_line(std::string& line) = 0;
};

}  // namespace droidtail
