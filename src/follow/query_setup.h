#pragma once

#include <optional>
#include <string>
#include <vector>

#include "follow/log_clock.h"
#include "follow/query_filter.h"

namespace droidtail {

/// What the record filter of -q, --since and --until is made of.
struct QuerySettings {
    std::vector<std::string> terms;  ///< -q: every one must match
    std::optional<std::string> since;
    std::optional<std::string> until;
    std::optional<std::string> file;  ///< the capture -f names, read first for its end; none: standard input

    /// Whether the run reads the times or TIDs of records, which live mode needs threadtime for.
    bool reads_threadtime() const { return !terms.empty() || since || until; }

    bool operator==(const QuerySettings&) const = default;
};

/// The filter of the run's -q, --since and --until; none when it has none.
/// In a capture that can be read twice (-f, or a file on standard input) a
/// duration counts back from the capture's last record, which is read first;
/// from a pipe, which may be a live log, it counts back from now.
std::optional<QueryFilter> make_query_filter(const QuerySettings& settings, bool live, LogStamp now);

/// Live, the time logcat starts at for --since ("MM-DD HH:MM:SS.mmm", for logcat -T).
std::optional<std::string> logcat_since(const QuerySettings& settings, LogStamp now);

/// The stamp of the last record of the capture that -f names, or that
/// standard input holds; none when it is no regular file or holds no time.
std::optional<LogStamp> read_capture_end(const QuerySettings& settings, LogStamp now);

}  // namespace droidtail
