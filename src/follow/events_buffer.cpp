#include "follow/events_buffer.h"

#include "utils/pattern.h"

namespace droidtail {

namespace {

// am_proc_start [user,]pid,uid,name,type,component.
const Regex PROC_START(R"(^\[(?:\d+,)?(\d+),(\d+),([a-zA-Z0-9._:-]+)(?:,([^,\]]*)(?:,\{?(.*?)\}?)?)?\]$)");
// am_proc_died, am_kill, am_crash, am_anr: [user,]pid,name,…
const Regex PROC_NAMED(R"(^\[(?:\d+,)?(\d+),([a-zA-Z0-9._:-]+)[,\]])");

std::optional<EventsProcessRecord::Kind> kind_of(std::string_view tag) {
    using Kind = EventsProcessRecord::Kind;
    if (tag == "am_proc_start") return Kind::Start;
    if (tag == "am_proc_died" || tag == "am_kill") return Kind::Death;
    if (tag == "am_crash") return Kind::Crash;
    if (tag == "am_anr") return Kind::Anr;
    return std::nullopt;
}

}  // namespace

std::optional<EventsProcessRecord> read_events_process_record(const LogRecord& record) {
    const auto kind = kind_of(record.tag);
    if (!kind || !record.message.starts_with('[')) return std::nullopt;
    if (*kind == EventsProcessRecord::Kind::Start) {
        const auto m = PROC_START.match(record.message);
        if (!m) return std::nullopt;
        return EventsProcessRecord{*kind, m->group(1), m->group(3), m->group(2), m->group(5)};
    }
    const auto m = PROC_NAMED.search(record.message);
    if (!m) return std::nullopt;
    return EventsProcessRecord{*kind, m->group(1), m->group(2), {}, {}};
}

CrashHeader events_crash_header(const EventsProcessRecord& told) {
    switch (told.kind) {
        case EventsProcessRecord::Kind::Crash: return {CrashLine::JavaCrash, told.process, told.pid};
        case EventsProcessRecord::Kind::Anr: return {CrashLine::Anr, told.process, told.pid};
        default: return {};
    }
}

bool LifecycleLedger::note(Source source, bool start, std::string_view pid) {
    key_.assign(start ? "S" : "D").append(pid);
    auto& others = told_[source == Source::Text ? 1 : 0];
    if (const auto other = others.find(key_); other != others.end()) {
        if (--other->second == 0) others.erase(other);
        return false;
    }
    auto& own = told_[source == Source::Text ? 0 : 1];
    if (own.size() >= MAX_TOLD) own.clear();
    ++own[key_];
    return true;
}

}  // namespace droidtail
