/*
 * Turns one JSON document into log lines in two phases. read_studio_export pulls the bytes through
 * a size-limited stream buffer into a SAX handler, which tracks its nesting on a stack and keeps
 * one Message per element of "logcatMessages". Once the whole document has parsed, the messages
 * move to ExportLines, which builds a message's columns when its first line is asked for and
 * repeats them before each further line. Size and syntax errors are therefore thrown before a
 * source is returned.
 */
#include "input/studio_export.h"

#include <cstdio>
#include <ctime>
#include <iterator>
#include <nlohmann/json.hpp>
#include <streambuf>
#include <vector>

#include "input/capture_file.h"
#include "output/status.h"
#include "utils/line_scan.h"

namespace droidtail {

namespace {

using Json = nlohmann::json;

/// `bytes` as a stream buffer for the JSON reader, ending early past `limit` bytes.
class SourceBuffer : public std::streambuf {
public:
    SourceBuffer(ByteSource& bytes, std::size_t limit) : bytes_(bytes), limit_(limit) {}
    // Tells an end forced by the limit from a real one; the JSON reader sees both as end of input.
    bool over_limit() const { return over_limit_; }

protected:
    int_type underflow() override {
        if (over_limit_) return traits_type::eof();
        const std::size_t n = bytes_.read(buffer_.data(), buffer_.size());
        total_ += n;
        if (n == 0) return traits_type::eof();
        // The chunk is counted before it is offered, so exactly `limit_` bytes pass and the chunk
        // that crosses the limit is withheld whole.
        if (total_ > limit_) {
            over_limit_ = true;
            return traits_type::eof();
        }
        setg(buffer_.data(), buffer_.data(), buffer_.data() + n);
        // Without to_int_type a byte 0xFF in a signed char would look like end of file.
        return traits_type::to_int_type(buffer_[0]);
    }

private:
    ByteSource& bytes_;
    std::size_t limit_;
    std::size_t total_ = 0;
    bool over_limit_ = false;
    std::vector<char> buffer_ = std::vector<char>(64 * 1024);
};

/// One element of "logcatMessages".
struct Message {
    std::string level;
    std::uint64_t pid = 0;
    std::uint64_t tid = 0;
    std::string application;
    std::string process;
    std::string tag;
    std::int64_t seconds = 0;
    std::int64_t nanos = 0;
    std::string text;
};

// The name's first capital is the letter ("WARN" gives 'W'); an empty or lower-case name falls
// back to 'V'.
char level_letter(std::string_view level) {
    if (level == "ASSERT") return 'A';
    if (!level.empty() && level[0] >= 'A' && level[0] <= 'Z') return level[0];  // VERBOSE … ERROR
    return 'V';
}

/// "YYYY-MM-DD HH:MM:SS.fff +0000" in UTC, the fraction cut to the digits it needs (3, 6 or 9).
void append_stamp(std::string& out, std::int64_t seconds, std::int64_t nanos) {
    const auto time = static_cast<std::time_t>(seconds);
    std::tm civil{};
    // gmtime_r fails when the year does not fit its field; zeroed fields are then printed in place
    // of unspecified ones.
    if (!::gmtime_r(&time, &civil)) civil = std::tm{};
    // At most nine digits remain after this, which the width chosen below and the fixed buffer
    // count on.
    if (nanos < 0 || nanos > 999'999'999) nanos = 0;
    char text[48];
    // 120'000'000 gives "120", 123'456'000 gives "123456" and 1 gives "000000001"; 5'000'000 is
    // divided down to 5 and zero-padded to "005".
    const int digits = nanos % 1'000'000 == 0 ? 3 : nanos % 1000 == 0 ? 6 : 9;
    const long fraction = static_cast<long>(digits == 3 ? nanos / 1'000'000 : digits == 6 ? nanos / 1000 : nanos);
    const int n =
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%0*ld +0000", civil.tm_year + 1900,
                      civil.tm_mon + 1, civil.tm_mday, civil.tm_hour, civil.tm_min, civil.tm_sec, digits, fraction);
    out.append(text, static_cast<std::size_t>(n));
}

// Pads on the right and never cuts: a longer text pushes the later columns along. Width counts
// bytes, not characters.
void append_padded(std::string& out, std::string_view text, std::size_t width) {
    out += text;
    if (text.size() < width) out.append(width - text.size(), ' ');
}

/// The columns of a Standard line up to its message, padded as Android Studio pads them.
std::string columns_of(const Message& message) {
    std::string out;
    append_stamp(out, message.seconds, message.nanos);
    out += ' ';
    const std::string pid = std::to_string(message.pid);
    // The PID is aligned right and the TID left, so 812 and 1024 give "  812-1024 " around the
    // dash.
    if (pid.size() < 5) out.append(5 - pid.size(), ' ');
    out += pid;
    out += '-';
    append_padded(out, std::to_string(message.tid), 5);
    out += ' ';
    append_padded(out, message.tag, 23);
    out += ' ';
    // The name falls back from process to application ID to "pid-812", so this column is never
    // blank.
    const std::string& process = !message.process.empty() ? message.process : message.application;
    append_padded(out, process.empty() ? "pid-" + pid : process, 36);
    out += ' ';
    out += level_letter(message.level);
    out += "  ";
    return out;
}

/// Gathers the messages of the export as the JSON reader walks it.
class ExportReader : public nlohmann::json_sax<Json> {
public:
    explicit ExportReader(std::vector<Message>& messages) : messages_(messages) {}

    bool saw_messages() const { return saw_messages_; }
    std::size_t error_at() const { return error_at_; }

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    // Negative values become 0 before they can reach the unsigned PID and TID; negative seconds
    // likewise become the epoch.
    bool number_integer(number_integer_t value) override { return number(value < 0 ? 0 : value); }
    bool number_unsigned(number_unsigned_t value) override { return number(static_cast<std::int64_t>(value)); }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool string(string_t& value) override {
        if (top() == Where::Header) {
            if (key_ == "logLevel") message_.level = std::move(value);
            if (key_ == "applicationId") message_.application = std::move(value);
            if (key_ == "processName") message_.process = std::move(value);
            if (key_ == "tag") message_.tag = std::move(value);
        } else if (top() == Where::Message && key_ == "message") {
            message_.text = std::move(value);
        }
        return true;
    }
    bool key(string_t& value) override {
        key_ = std::move(value);
        return true;
    }
    bool start_object(std::size_t) override { return open(false); }
    bool start_array(std::size_t) override { return open(true); }
    bool end_object() override {
        // Stored when its object closes, so "header" and "message" may come in either order. This
        // must precede the pop, which uncovers the enclosing array.
        if (top() == Where::Message) add_message();
        where_.pop_back();
        return true;
    }
    bool end_array() override {
        // Set at the array's end whatever it held, so an export with no messages still counts as
        // one.
        if (top() == Where::Messages) saw_messages_ = true;
        where_.pop_back();
        return true;
    }
    // Returning false stops the parse; the position is kept for the error text.
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override {
        error_at_ = position;
        return false;
    }

private:
    // The kind of each open container. Whatever lies off the known path is Other, and so is all
    // that is nested in it, so a "tag" deeper inside a header is not taken for the header's own.
    enum class Where { Root, Messages, Message, Header, Timestamp, Other };

    Where top() const { return where_.empty() ? Where::Other : where_.back(); }

    // Picks the kind from the parent, still on top until the push below, and the key just read. A
    // normal export goes Root, Messages, Message, Header, Timestamp. Every container is pushed,
    // even an ignored one, because each end event pops one entry.
    bool open(bool array) {
        Where next = Where::Other;
        if (where_.empty() && !array) next = Where::Root;
        if (top() == Where::Root && array && key_ == "logcatMessages") next = Where::Messages;
        if (top() == Where::Messages && !array) next = Where::Message;
        if (top() == Where::Message && !array && key_ == "header") next = Where::Header;
        if (top() == Where::Header && !array && key_ == "timestamp") next = Where::Timestamp;
        // message_ was moved from by the previous add_message; a fresh one keeps fields missing
        // here from carrying over old values.
        if (next == Where::Message) message_ = Message{};
        where_.push_back(next);
        return true;
    }

    bool number(std::int64_t value) {
        if (top() == Where::Header && key_ == "pid") message_.pid = static_cast<std::uint64_t>(value);
        if (top() == Where::Header && key_ == "tid") message_.tid = static_cast<std::uint64_t>(value);
        if (top() == Where::Timestamp && key_ == "seconds") message_.seconds = value;
        if (top() == Where::Timestamp && key_ == "nanos") message_.nanos = value;
        return true;
    }

    void add_message() { messages_.push_back(std::move(message_)); }

    std::vector<Message>& messages_;
    std::vector<Where> where_;
    // The last key read at any depth. It can be stale after a nested object closes, but the next
    // value in an object is always preceded by its own key.
    std::string key_;
    Message message_;
    bool saw_messages_ = false;
    std::size_t error_at_ = 0;
};

/// The lines of the messages, made one message at a time: one line per line of
/// a message; a process marker (no PID, no tag, no process) is Android Studio's
/// own line, written as it is.
class ExportLines : public LogSource {
public:
    explicit ExportLines(std::vector<Message> messages) : messages_(std::move(messages)) {}
    bool read_line(std::string_view& line) override {
        // Starts the next message only when the last one has given all its lines. "a\nb" gives two
        // lines with the same columns, "a\n" a second line with an empty message, and an empty
        // text still one line.
        if (!in_message_) {
            if (next_ == messages_.size()) return false;
            if (next_ > 0) messages_[next_ - 1] = Message{};  // read once: its memory goes back
            const Message& message = messages_[next_++];
            const bool marker = message.pid == 0 && message.tag.empty() && message.process.empty();
            columns_ = marker ? std::string() : columns_of(message);
            // A view into messages_: it holds because the vector does not change size and a
            // message is emptied only when the next one begins.
            rest_ = message.text;
            in_message_ = true;
        }
        const std::size_t end = rest_.find('\n');
        line_.assign(columns_);
        line_.append(rest_.substr(0, end));
        if (end == std::string_view::npos) {
            in_message_ = false;
        } else {
            rest_.remove_prefix(end + 1);
        }
        // Views line_, which the next call overwrites.
        line = line_;
        facts_ = scan_line(line);
        return true;
    }
    SourceEnd finish() override { return {}; }

private:
    std::vector<Message> messages_;
    std::size_t next_ = 0;
    bool in_message_ = false;
    std::string columns_;    ///< the current message's columns
    std::string_view rest_;  ///< its lines not read yet
    std::string line_;
};

}  // namespace

// Looks only at the first byte after white space and a byte order mark; a blank head gives false.
bool starts_as_json(std::string_view head) {
    const auto first = head.find_first_not_of(" \t\r\n");
    // A byte order mark may come first.
    if (first != std::string_view::npos && head.substr(first).starts_with("\xEF\xBB\xBF")) {
        return starts_as_json(head.substr(first + 3));
    }
    return first != std::string_view::npos && head[first] == '{';
}

std::unique_ptr<LogSource> read_studio_export(ByteSource& bytes, const std::string& name, std::size_t max_bytes,
                                              std::optional<std::uint64_t> size) {
    const auto fail = [&](const std::string& reason) {
        throw CaptureError("cannot read capture '" + visible_outside_text(name) + "': " + reason);
    };
    const auto too_large = [&] {
        fail("an Android Studio .logcat export larger than " + std::to_string(max_bytes >> 20) + " MiB is not read");
    };
    // A known size is refused before any byte is read; otherwise SourceBuffer finds out while
    // reading.
    if (size && *size > max_bytes) too_large();
    SourceBuffer buffer(bytes, max_bytes);
    std::vector<Message> messages;
    ExportReader reader(messages);
    // The final `true` makes anything but white space after the document an error.
    const bool parsed = Json::sax_parse(std::istreambuf_iterator<char>(&buffer), std::istreambuf_iterator<char>(),
                                        &reader, nlohmann::detail::input_format_t::json, true);
    // Checked before `parsed`: input cut at the limit also fails as JSON, and would otherwise be
    // reported as a syntax error.
    if (buffer.over_limit()) too_large();
    if (!parsed) {
        fail("it starts as an Android Studio .logcat export (JSON), but is not valid JSON at byte " +
             std::to_string(reader.error_at()));
    }
    if (!reader.saw_messages()) fail("it is JSON, but not an Android Studio .logcat export (no \"logcatMessages\")");
    return std::make_unique<ExportLines>(std::move(messages));
}

}  // namespace droidtail
