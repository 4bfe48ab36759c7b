#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "view/summary_data.h"

namespace droidtail {

/// A record's moment on one clock: milliseconds from a fixed day, from its
/// date ("MM-DD" or "YYYY-MM-DD") and time ("HH:MM:SS.fff…"); -1 without a time.
std::int64_t record_moment(std::string_view date, std::string_view time);

/// A moment as a label: "HH:MM:SS", after "MM-DD " when `with_date`, with ".mmm" when `with_ms`.
std::string moment_label(std::int64_t moment, bool with_date, bool with_ms);

/// The records' moments (one a record, -1 for a record without a time) and
/// whether each is an E or F record, put in at most `columns` intervals: of
/// time when every record has one (a few records beyond a jump of the clock
/// left out), else of records. `incidents`: the record indexes of the crashes
/// and ANRs, marked.
SummaryData::Timeline make_timeline(const std::vector<std::int64_t>& moments, const std::vector<bool>& errors,
                                    const std::vector<std::size_t>& incidents, std::size_t columns);

}  // namespace droidtail
