#pragma once

#include <optional>
#include <string>

#include "follow/log_clock.h"
#include "follow/query_filter.h"
#include "model/cli_args.h"

namespace droidtail {

/// The filter of the run's -q, --since and --until; none when it has none.
/// In a capture that can be read twice (-f, or a file on standard input) a
/// duration counts back from the capture's last record, which is read first;
/// from a pipe, which may be a live log, it counts back from now.
std::optional<QueryFilter> make_query_filter(const CliArgs& args, bool live, LogStamp now);

/// Live, the time logcat starts at for --since ("MM-DD HH:MM:SS.mmm", for logcat -T).
std::optional<std::string> logcat_since(const CliArgs& args, LogStamp now);

/// Whether the run reads the times or TIDs of records, which live mode needs threadtime for.
bool query_reads_threadtime(const CliArgs& args);

/// The stamp of the last record of the capture that -f names, or that
/// standard input holds; none when it is no regular file or holds no time.
std::optional<LogStamp> read_capture_end(const CliArgs& args, LogStamp now);

}  // namespace droidtail
