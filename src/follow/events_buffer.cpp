/*
 * Turns process messages of Android's events log, bracketed lists of comma-separated fields, into
 * typed records, and pairs up starts and deaths told by two sources. The tag picks the kind, which
 * decides how the fields are read; a message that does not fit gives no record. The ledger keeps
 * counts between calls, so its answer depends on what was noted before.
 */
#include "follow/events_buffer.h"

#include <vector>

namespace droidtail {

namespace {

std::optional<EventsProcessRecord::Kind> kind_of(std::string_view tag) {
    using Kind = EventsProcessRecord::Kind;
    if (tag == "am_proc_start") return Kind::Start;
    if (tag == "am_proc_died" || tag == "am_kill") return Kind::Death;
    if (tag == "am_crash") return Kind::Crash;
    if (tag == "am_anr") return Kind::Anr;
    return std::nullopt;
}

bool is_number(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Refusing all-digit text keeps a numeric column from passing as a name when the fields are not
// laid out as expected.
bool is_process_name(std::string_view text) {
    return !text.empty() && !is_number(text) &&
           text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._:-") ==
               std::string_view::npos;
}

/// The first `count` comma-separated fields of `list` (fewer when it has fewer),
/// and in `rest` what follows the last of them.
std::vector<std::string_view> leading_fields(std::string_view list, std::size_t count, std::string_view& rest) {
    // An empty list gives one empty field, not none. For "a,b,c" and a count of 2 the fields are a
    // and b, and `rest` is "c".
    std::vector<std::string_view> fields;
    while (fields.size() < count) {
        const auto comma = list.find(',');
        fields.push_back(list.substr(0, comma));
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        if (comma == std::string_view::npos) break;
    }
    rest = list;
    return fields;
}

}  // namespace

std::optional<EventsProcessRecord> read_events_process_record(const LogRecord& record) {
    const auto kind = kind_of(record.tag);
    std::string_view message = record.message;
    // Both brackets must be present, so the message has at least two characters and the size minus
    // 2 below cannot wrap.
    if (!kind || !message.starts_with('[') || !message.ends_with(']')) return std::nullopt;
    message = message.substr(1, message.size() - 2);
    std::string_view rest;
    if (*kind == EventsProcessRecord::Kind::Start) {
        // [user,]pid,uid,name,type,component: the user is there when the third field is a number.
        auto fields = leading_fields(message, 6, rest);
        // "0,1234,10001,com.app" has a number third, so the PID is at index 1; in
        // "1234,10001,com.app" the name is third and the PID is at 0.
        const bool user = fields.size() >= 4 && is_number(fields[2]);
        if (!user) fields = leading_fields(message, 5, rest);
        const std::size_t at = user ? 1 : 0;
        if (fields.size() < at + 3 || !is_number(fields[at]) || !is_number(fields[at + 1]) ||
            !is_process_name(fields[at + 2])) {
            return std::nullopt;
        }
        std::string_view target = fields.size() == at + 5 ? fields[at + 4] : std::string_view();
        // A target may itself hold commas. Both views point into the same message, so stretching
        // the first to the end of `rest` restores them: "{a" and "b}" become "{a,b}". This must
        // precede the brace check, which needs the closing brace.
        if (!rest.empty()) target = std::string_view(target.data(), rest.data() + rest.size() - target.data());
        if (target.starts_with('{') && target.ends_with('}')) target = target.substr(1, target.size() - 2);
        return EventsProcessRecord{*kind, fields[at], fields[at + 2], fields[at + 1], target};
    }
    // [user,]pid,name,…: the user is there when the second field is a number.
    const auto fields = leading_fields(message, 3, rest);
    const std::size_t at = fields.size() >= 3 && is_number(fields[1]) ? 1 : 0;
    if (fields.size() < at + 2 || !is_number(fields[at]) || !is_process_name(fields[at + 1])) return std::nullopt;
    return EventsProcessRecord{*kind, fields[at], fields[at + 1], {}, {}};
}

CrashHeader events_crash_header(const EventsProcessRecord& told) {
    switch (told.kind) {
        case EventsProcessRecord::Kind::Crash: return {CrashLine::JavaCrash, told.process, told.pid};
        case EventsProcessRecord::Kind::Anr: return {CrashLine::Anr, told.process, told.pid};
        // Starts and deaths give an empty header, which tests false.
        default: return {};
    }
}

// Returns true when the event is news, false when the other source has already told it. Starts and
// deaths of one PID have separate keys, "S1234" and "D1234".
bool LifecycleLedger::note(Source source, bool start, std::string_view pid) {
    key_.assign(start ? "S" : "D").append(pid);
    auto& others = told_[source == Source::Text ? 1 : 0];
    if (const auto other = others.find(key_); other != others.end()) {
        // Each report cancels one from the other source, so a reused PID can be told again later.
        // Erasing at zero means a key that is found has a count to take from.
        if (--other->second == 0) others.erase(other);
        return false;
    }
    auto& own = told_[source == Source::Text ? 0 : 1];
    // Clearing bounds the memory; a counterpart of a forgotten report then counts as news.
    if (own.size() >= MAX_TOLD) own.clear();
    ++own[key_];
    return true;
}

}  // namespace droidtail
