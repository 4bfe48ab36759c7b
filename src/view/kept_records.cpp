#include "view/kept_records.h"

#include <limits>

namespace droidtail {

namespace {

/// Fills the spans of an event, each field inside the line a span of its copy.
class SpanBuilder {
public:
    SpanBuilder(KeptEvent& event, std::string_view line) : event_(event), line_(line) {
        event_.text.assign(line);
        event_.spans[KeptEvent::Line] = {0, clamp(line.size())};
    }

    void set(KeptEvent::Field name, std::string_view value) {
        if (value.empty()) return;
        // Within the line: the same bytes, already kept.
        if (!line_.empty() && value.data() >= line_.data() &&
            value.data() + value.size() <= line_.data() + line_.size()) {
            event_.spans[name] = {clamp(static_cast<std::size_t>(value.data() - line_.data())), clamp(value.size())};
            return;
        }
        const std::size_t at = event_.text.size();
        event_.text.append(value);
        event_.spans[name] = {clamp(at), clamp(value.size())};
    }

private:
    static std::uint32_t clamp(std::size_t value) {
        return static_cast<std::uint32_t>(std::min<std::size_t>(value, std::numeric_limits<std::uint32_t>::max()));
    }

    KeptEvent& event_;
    std::string_view line_;
};

}  // namespace

void KeptRecords::add(const RecordEvent& event) {
    KeptEvent kept;
    SpanBuilder spans(kept, event.line);
    const LogRecord& record = event.record;
    spans.set(KeptEvent::Tag, record.tag);
    spans.set(KeptEvent::Pid, record.pid);
    spans.set(KeptEvent::Message, record.message);
    spans.set(KeptEvent::Time, record.time);
    spans.set(KeptEvent::Date, record.date);
    spans.set(KeptEvent::Zone, record.zone);
    spans.set(KeptEvent::Tid, record.tid);
    spans.set(KeptEvent::Uid, record.uid);
    spans.set(KeptEvent::Package, record.package);
    if (event.owner) {
        kept.has_owner = true;
        spans.set(KeptEvent::Owner, *event.owner);
        if (const auto name = event.owner_name()) {
            kept.has_name = true;
            spans.set(KeptEvent::OwnerName, *name);
        }
    }
    spans.set(KeptEvent::Shown, event.message);
    spans.set(KeptEvent::CrashProcess, event.crash.process);
    spans.set(KeptEvent::CrashPid, event.crash.pid);
    spans.set(KeptEvent::Device, event.origin.device);
    spans.set(KeptEvent::Server, event.origin.server);
    spans.set(KeptEvent::Buffer, event.origin.buffer);
    if (!event.decoded.empty()) {
        kept.decoded = std::make_unique<std::vector<std::string>>(event.decoded.begin(), event.decoded.end());
    }
    kept.kind = KeptEvent::Kind::Record;
    kept.format = record.format;
    kept.level = record.level;
    kept.letter = record.letter;
    kept.crash_line = event.crash.line;
    kept.opens_crash = event.opens_crash;
    kept.plain = event.facts.plain;
    push(std::move(kept));
}

void KeptRecords::add(const StartRecord& start) {
    KeptEvent kept;
    SpanBuilder spans(kept, {});
    spans.set(KeptEvent::Pid, start.started_pid);
    spans.set(KeptEvent::StartedUid, start.started_uid);
    spans.set(KeptEvent::StartedGids, start.started_gids);
    spans.set(KeptEvent::ProcessName, start.started_package);
    spans.set(KeptEvent::StartedTarget, start.started_target);
    spans.set(KeptEvent::Time, start.time);
    spans.set(KeptEvent::Date, start.date);
    spans.set(KeptEvent::Device, start.device);
    kept.kind = KeptEvent::Kind::Start;
    push(std::move(kept));
}

void KeptRecords::add(const DeathPair& death) {
    KeptEvent kept;
    SpanBuilder spans(kept, {});
    if (death.dead_pid) {
        kept.has_owner = true;
        spans.set(KeptEvent::Pid, *death.dead_pid);
    }
    if (death.dead_process_name) {
        kept.has_name = true;
        spans.set(KeptEvent::ProcessName, *death.dead_process_name);
    }
    spans.set(KeptEvent::Time, death.time);
    spans.set(KeptEvent::Date, death.date);
    spans.set(KeptEvent::Device, death.device);
    kept.kind = KeptEvent::Kind::Death;
    push(std::move(kept));
}

void KeptRecords::push(KeptEvent event) {
    event.text.shrink_to_fit();
    events_.push_back(std::move(event));
    while (events_.size() > limit_) {
        events_.pop_front();
        ++dropped_;
    }
}

void KeptRecords::visit_record(std::uint64_t number, const std::function<void(const RecordEvent&)>& visit) const {
    const KeptEvent& kept = at(number);
    if (kept.kind != KeptEvent::Kind::Record) return;
    LogRecord record;
    record.format = kept.format;
    record.letter = kept.letter;
    record.level = kept.level;
    record.tag = kept.field(KeptEvent::Tag);
    record.pid = kept.field(KeptEvent::Pid);
    record.message = kept.field(KeptEvent::Message);
    record.time = kept.field(KeptEvent::Time);
    record.date = kept.field(KeptEvent::Date);
    record.zone = kept.field(KeptEvent::Zone);
    record.tid = kept.field(KeptEvent::Tid);
    record.uid = kept.field(KeptEvent::Uid);
    record.package = kept.field(KeptEvent::Package);
    LineFacts facts;
    facts.plain = kept.plain;
    std::optional<std::string_view> owner;
    if (kept.has_owner) owner = kept.field(KeptEvent::Owner);
    // The name the owner had when the record came: the map holds it alone.
    owner_names_.clear();
    if (owner && kept.has_name) owner_names_.emplace(*owner, kept.field(KeptEvent::OwnerName));
    CrashHeader crash{kept.crash_line, kept.field(KeptEvent::CrashProcess), kept.field(KeptEvent::CrashPid)};
    std::span<const std::string> decoded;
    if (kept.decoded) decoded = *kept.decoded;
    const RecordEvent event{
        kept.field(KeptEvent::Line),
        record,
        facts,
        owner,
        kept.field(KeptEvent::Shown),
        crash,
        kept.opens_crash,
        owner_names_,
        decoded,
        {kept.field(KeptEvent::Device), kept.field(KeptEvent::Server), kept.field(KeptEvent::Buffer)}};
    visit(event);
}

void KeptRecords::replay(std::uint64_t number, EventSink& sink) const {
    const KeptEvent& kept = at(number);
    switch (kept.kind) {
        case KeptEvent::Kind::Record:
            visit_record(number, [&](const RecordEvent& event) { sink.record(event); });
            break;
        case KeptEvent::Kind::Start: {
            const StartRecord start{std::string(kept.field(KeptEvent::Pid)),
                                    std::string(kept.field(KeptEvent::StartedUid)),
                                    std::string(kept.field(KeptEvent::StartedGids)),
                                    std::string(kept.field(KeptEvent::ProcessName)),
                                    std::string(kept.field(KeptEvent::StartedTarget)),
                                    kept.field(KeptEvent::Time),
                                    kept.field(KeptEvent::Date),
                                    kept.field(KeptEvent::Device)};
            sink.start(start);
            break;
        }
        case KeptEvent::Kind::Death: {
            DeathPair death;
            if (kept.has_owner) death.dead_pid = std::string(kept.field(KeptEvent::Pid));
            if (kept.has_name) death.dead_process_name = std::string(kept.field(KeptEvent::ProcessName));
            death.time = kept.field(KeptEvent::Time);
            death.date = kept.field(KeptEvent::Date);
            death.device = kept.field(KeptEvent::Device);
            sink.death(death);
            break;
        }
    }
}

}  // namespace droidtail
