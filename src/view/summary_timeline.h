#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "view/summary_data.h"

namespace droidtail {

/// The moment of a record without a time.
constexpr std::int64_t NO_MOMENT = INT64_MIN;

/// The cells a break between two stretches takes on a row of the timeline.
constexpr std::size_t BREAK_CELLS = 3;

/// A moment of the log's clock as a label: "HH:MM:SS", after "MM-DD " when
/// `with_date`, with ".mmm" when `with_ms`.
std::string moment_label(std::int64_t moment, bool with_date, bool with_ms);

/// The records' moments in the order read (one a record, on the log's clock,
/// NO_MOMENT for a record without a time) and whether each is an E or F record, put
/// in buckets that fit a row of `columns` cells. By time when every record
/// has one: records whose clock lies far from all the rest are left out, and
/// a gap longer than a quarter of the span is a break of BREAK_CELLS between
/// two stretches. Else by records. `incidents`: the record indexes of the
/// crashes and ANRs, marked.
SummaryData::Timeline make_timeline(const std::vector<std::int64_t>& moments, const std::vector<bool>& errors,
                                    const std::vector<std::size_t>& incidents, std::size_t columns);

/// A timed record's moment with its E/F flag in the lowest bit: what the
/// timeline by time counts, in any order.
constexpr std::int64_t flagged_moment(std::int64_t moment, bool error) { return moment * 2 + (error ? 1 : 0); }

/// The timeline by time of records that all have a moment, as make_timeline
/// draws it: `flagged` holds each record's flagged_moment, kept in blocks (eight
/// bytes a record, no array doubled as it grows) and sorted here in place;
/// `incidents` holds the moments of the crashes and ANRs.
SummaryData::Timeline make_timeline_by_time(std::deque<std::int64_t>& flagged,
                                            const std::vector<std::int64_t>& incidents, std::size_t columns);

/// The timeline by records, as make_timeline draws it for records of which some have no time.
SummaryData::Timeline make_timeline_by_records(const std::vector<bool>& errors,
                                               const std::vector<std::size_t>& incidents, std::size_t columns);

}  // namespace droidtail
