#pragma once

#include <string>
#include <string_view>

#include "model/source_item.h"
#include "utils/line_scan.h"
#include "utils/text.h"

namespace droidtail {

/// How a log source ended, once its stream has been read to the end.
struct SourceEnd {
    int exit_status = 0;                 ///< the logcat child's; 0 for standard input
    std::string error_output;            ///< what the child said on its standard error, as bytes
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
    /// Whether the next read_line returns a line it has already read, without
    /// waiting: a reader that hands lines on may gather them until it would wait.
    virtual bool has_line_buffered() const { return false; }
    /// Whether the line read before the last one stays valid until the next
    /// read too, so that a reader of the lines may look back one line.
    virtual bool keeps_previous_line() const { return false; }
    /// Waits until a line may be read without waiting, or until `deadline`:
    /// false when it passed with nothing come. A source that never waits (a
    /// file) is always ready. Throws Interrupted at Ctrl-C.
    virtual bool wait_for_line(SteadyTime /*deadline*/) { return true; }
    /// What one scan found in the line read last (nothing known for a source that does not scan).
    const LineFacts& facts() const { return facts_; }

protected:
    /// The line of `bytes`, whose `facts` the reader found: decoded into
    /// `scratch` only when they say it holds something other than printable ASCII.
    std::string_view take_line(std::string_view bytes, const LineFacts& facts, std::string& scratch) {
        facts_ = facts;
        return facts_.plain ? bytes : decode_utf8_view(bytes, scratch);
    }
    LineFacts facts_;
};

}  // namespace droidtail
