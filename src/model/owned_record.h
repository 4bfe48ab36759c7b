#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

#include "model/log_record.h"

namespace droidtail {

/// A record that outlives its line: a held tombstone line, a Java crash's
/// first line, a record a view keeps (folds, a screen, a page). The line and
/// every field are copied into one string, the record viewing the copy; built
/// here alone, so no field can be left viewing a line that is gone. A value:
/// copies and moves view their own text.
class OwnedRecord {
public:
    OwnedRecord() = default;
    /// Copies `line` and `record`, whose fields view `line` (any that do not are copied too).
    OwnedRecord(std::string_view line, const LogRecord& record) { assign(line, record); }
    OwnedRecord(const OwnedRecord& other);
    OwnedRecord(OwnedRecord&& other) noexcept;
    OwnedRecord& operator=(const OwnedRecord& other);
    OwnedRecord& operator=(OwnedRecord&& other) noexcept;
    ~OwnedRecord() = default;

    /// Copies `line` and `record` in place of what it held, in the memory it has.
    void assign(std::string_view line, const LogRecord& record);

    std::string_view line() const { return std::string_view(text_).substr(0, line_size_); }
    /// The record, its fields viewing this object's own text.
    const LogRecord& record() const { return record_; }

    /// The same line and every field the same.
    bool operator==(const OwnedRecord& other) const { return line() == other.line() && record_ == other.record_; }

private:
    /// Whether `line` or a field of `record` views text_.
    bool views_own_text(std::string_view line, const LogRecord& record) const;
    /// Points the fields, which view `old_text`, at the same places of text_.
    void repoint(const char* old_text);

    std::string text_;  ///< the line, then any field that lies outside it
    std::size_t line_size_ = 0;
    LogRecord record_;
};

/// The record's fields, for a test's failure message.
std::ostream& operator<<(std::ostream& out, const LogRecord& record);
std::ostream& operator<<(std::ostream& out, const OwnedRecord& record);

}  // namespace droidtail
