#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "input/columned_lines.h"

namespace droidtail {

/// A header of logcat's `-v long`, "[ 01-02 12:34:56.789  1234: 5678 E/Tag ]"
/// (any of the time modifiers, a uid before the PID), as the head of a
/// threadtime line: "01-02 12:34:56.789 1234 5678 E Tag: ". Nullopt for any other line.
std::optional<std::string> long_header_columns(std::string_view line);

/// Whether the first bytes of a capture hold a header of logcat's long format.
bool holds_long_header(std::string_view head);

/// The lines of a capture in logcat's long format: each line of a message comes
/// out as a threadtime record with its header's columns, the header itself as
/// an empty line, so that every line keeps its number. Lines before the first
/// header pass as they are.
class LongFormatLines : public ColumnedLines {
public:
    using ColumnedLines::ColumnedLines;
    bool read_line(std::string_view& line) override;

private:
    std::string columns_;  ///< the open header's columns; empty before the first
};

}  // namespace droidtail
