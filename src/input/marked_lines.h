#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string_view>

#include "input/byte_source.h"

namespace droidtail {

/// What the search calls for a marked line: `index` counts every line from 0,
/// `line` is its raw bytes; returning false ends the search.
using VisitMarkedLine = std::function<bool(std::size_t index, std::string_view line)>;

/// Calls `visit(index, line)` for each line of `source` that holds one of
/// `markers`, in order: `index` counts every line from 0, split as a capture's
/// lines are (at LF, CR LF or a lone CR), and `line` is its raw bytes. The
/// markers are searched across large blocks and the line ends counted there, so
/// a line without a marker costs next to nothing: a first pass over a capture
/// for the few lines that matter. A line longer than MAX_MARKED_LINE is not looked at.
/// The search ends early where `visit` returns false.
void for_each_marked_line(ByteSource& source, std::span<const std::string_view> markers, const VisitMarkedLine& visit);
/// The same over bytes in memory, looked at where they are: no copy.
void for_each_marked_line(InPlaceBytes& source, std::span<const std::string_view> markers,
                          const VisitMarkedLine& visit);

/// The same, sixty-four bytes a step (AVX2) when `wide`, a marker at a time
/// otherwise: each form tested on its own.
void for_each_marked_line(ByteSource& source, std::span<const std::string_view> markers, const VisitMarkedLine& visit,
                          bool wide);
void for_each_marked_line(InPlaceBytes& source, std::span<const std::string_view> markers, const VisitMarkedLine& visit,
                          bool wide);

inline constexpr std::size_t MAX_MARKED_LINE = 1u << 20;

}  // namespace droidtail
