#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "input/columned_lines.h"

namespace droidtail {

/// Whether the first bytes of a capture hold a line copied from Android
/// Studio's Logcat window (Standard or Compact view).
bool holds_studio_line(std::string_view head);

/// The lines of text copied from Android Studio's Logcat window. Android Studio
/// writes the second and later lines of a message without the record's columns
/// (indented to the message column, or not at all); each comes out as a record
/// of its own with the columns of the line that opened the message, as logcat
/// writes every line of a message. All other lines pass as they are.
class StudioContinuations : public ColumnedLines {
public:
    using ColumnedLines::ColumnedLines;
    bool read_line(std::string_view& line) override;

private:
    std::string columns_;     ///< the open message's first line up to its message; empty when none is open
    std::size_t indent_ = 0;  ///< where its message starts: the indentation its later lines carry
};

}  // namespace droidtail
