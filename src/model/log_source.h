#pragma once

#include <string>
#include <string_view>

namespace droidtail {

/// How a log source ended, once its stream has been read to the end.
struct SourceEnd {
    int exit_status = 0;       ///< the logcat child's; 0 for standard input
    std::string error_output;  ///< what the child said on its standard error, as bytes
    std::string command = "adb logcat";  ///< the command whose end ended the source
};

/// What the read loop reads from: the logcat child or standard input.
class LogSource {
public:
    virtual ~LogSource() = default;
    /// The next line, decoded as UTF-8 (U+FFFD for undecodable bytes); false at
    /// the end of the stream. `line` stays valid until the next read.
    virtual bool read_line(std::string_view& line) = 0;
    /// After read_line has returned false: waits for the source's own end.
    virtual SourceEnd finish() = 0;
};

}  // namespace droidtail
