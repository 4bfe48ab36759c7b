/*
 * Keeps a record usable after its line is gone by copying the text into text_ and aiming the
 * record's views at that copy. assign builds the copy; the copy and move operations take over
 * text_ and then call repoint, since a view still holds the address of the string it came from.
 * TEXT_FIELDS drives each of these loops, so one list decides which fields are carried over,
 * re-aimed and printed.
 */
#include "model/owned_record.h"

#include <array>
#include <cstddef>
#include <functional>
#include <ostream>
#include <utility>

namespace droidtail {

namespace {

/// Every field of a record that views text: a field added to LogRecord must be added here.
constexpr std::array<std::string_view LogRecord::*, 9> TEXT_FIELDS = {
    &LogRecord::tag,  &LogRecord::pid, &LogRecord::message, &LogRecord::time,    &LogRecord::date,
    &LogRecord::zone, &LogRecord::tid, &LogRecord::uid,     &LogRecord::package,
};
// The views have to fill the struct from tag to its end. A new view belongs after tag: declared
// above it, both sides would grow alike and the check would still pass.
static_assert(sizeof(LogRecord) == offsetof(LogRecord, tag) + TEXT_FIELDS.size() * sizeof(std::string_view),
              "a field of LogRecord that TEXT_FIELDS does not name would view a line that is gone");

// Same order as TEXT_FIELDS, because operator<< reads both with one index.
constexpr std::array<const char*, TEXT_FIELDS.size()> FIELD_NAMES = {"tag",  "pid", "message", "time",   "date",
                                                                     "zone", "tid", "uid",     "package"};

// std::less_equal orders pointers into unrelated strings too, which the built-in <= does not
// promise.
bool views(std::string_view line, std::string_view field) {
    const std::less_equal<const char*> at_or_before;
    return at_or_before(line.data(), field.data()) &&
           at_or_before(field.data() + field.size(), line.data() + line.size());
}

}  // namespace

bool OwnedRecord::views_own_text(std::string_view line, const LogRecord& record) const {
    if (!line.empty() && views(text_, line)) return true;
    for (const auto member : TEXT_FIELDS) {
        const std::string_view field = record.*member;
        if (!field.empty() && views(text_, field)) return true;
    }
    return false;
}

void OwnedRecord::assign(std::string_view line, const LogRecord& record) {
    if (views_own_text(line, record)) {
        // Copied from itself: made anew before the text it views is written over.
        *this = OwnedRecord(line, record);
        return;
    }
    text_.assign(line);
    line_size_ = line.size();
    record_ = record;
    // Where each field lies: its offset in the line, or past it once copied.
    std::array<std::size_t, TEXT_FIELDS.size()> offsets{};
    // Offsets are kept instead of pointers because appending to text_ may move its buffer. With a
    // 40-byte line, a 7-byte field from elsewhere gets offset 40 and the next such field 47.
    for (std::size_t i = 0; i < TEXT_FIELDS.size(); ++i) {
        const std::string_view field = record.*TEXT_FIELDS[i];
        if (field.empty()) continue;
        if (views(line, field)) {
            offsets[i] = static_cast<std::size_t>(field.data() - line.data());
        } else {
            offsets[i] = text_.size();
            text_ += field;
        }
    }
    // The views are set only now that text_ has stopped growing. An empty field becomes a default
    // view, so it keeps no pointer into the caller's memory.
    for (std::size_t i = 0; i < TEXT_FIELDS.size(); ++i) {
        std::string_view& field = record_.*TEXT_FIELDS[i];
        field = field.empty() ? std::string_view() : std::string_view(text_).substr(offsets[i], field.size());
    }
}

// Each field keeps its distance from the start of the text; old_text must be the address the
// fields were made from.
void OwnedRecord::repoint(const char* old_text) {
    for (const auto member : TEXT_FIELDS) {
        std::string_view& field = record_.*member;
        if (!field.empty()) field = std::string_view(text_.data() + (field.data() - old_text), field.size());
    }
}

OwnedRecord::OwnedRecord(const OwnedRecord& other)
    : text_(other.text_), line_size_(other.line_size_), record_(other.record_) {
    repoint(other.text_.data());
}

OwnedRecord::OwnedRecord(OwnedRecord&& other) noexcept : line_size_(other.line_size_), record_(other.record_) {
    // A short string moves into a buffer of its own: the fields follow it.
    const char* old_text = other.text_.data();
    text_ = std::move(other.text_);
    repoint(old_text);
    other.text_.clear();
    other.line_size_ = 0;
    other.record_ = LogRecord();
}

OwnedRecord& OwnedRecord::operator=(const OwnedRecord& other) {
    // The copy is finished before this object changes, so a failed allocation leaves the old
    // record whole.
    if (this != &other) *this = OwnedRecord(other);
    return *this;
}

OwnedRecord& OwnedRecord::operator=(OwnedRecord&& other) noexcept {
    // Without this return, the clearing at the end would wipe the record just moved.
    if (this == &other) return *this;
    const char* old_text = other.text_.data();
    text_ = std::move(other.text_);
    line_size_ = other.line_size_;
    record_ = other.record_;
    repoint(old_text);
    other.text_.clear();
    other.line_size_ = 0;
    other.record_ = LogRecord();
    return *this;
}

std::ostream& operator<<(std::ostream& out, const LogRecord& record) {
    out << "{format " << static_cast<int>(record.format) << ", letter '" << record.letter << "', level "
        << static_cast<int>(record.level);
    for (std::size_t i = 0; i < TEXT_FIELDS.size(); ++i) {
        const std::string_view field = record.*TEXT_FIELDS[i];
        if (!field.empty()) out << ", " << FIELD_NAMES[i] << " \"" << field << '"';
    }
    return out << '}';
}

std::ostream& operator<<(std::ostream& out, const OwnedRecord& record) {
    return out << "line \"" << record.line() << "\" " << record.record();
}

}  // namespace droidtail
