/*
 * Keeps session events past the call that delivered them and hands them back later as equivalent
 * events. Adding builds the event at the back of the deque, reduces its string views to offsets
 * into a line copy or a private text, then trims the front to the limit. Reading goes the other
 * way: a number picks the event, the offsets become views again, and a temporary event goes to the
 * visitor or sink. Those views borrow from the store, so they hold only while the event is kept.
 */
#include "view/kept_records.h"

#include <functional>
#include <limits>

namespace droidtail {

namespace {

/// Fills the spans of an event: a field inside the record's line is a span of
/// the line's copy, any other is copied into the event's text.
class SpanBuilder {
public:
    explicit SpanBuilder(KeptEvent& event) : event_(event) {}

    void set(KeptEvent::Field name, std::string_view value) {
        // The span stays zeroed and reads back as an empty view; whether an owner or name was
        // there at all is told by the `has_` flags.
        if (value.empty()) return;
        const std::string_view line = event_.record.line();
        // `std::less_equal` orders pointers of unrelated buffers too, which the built-in `<=` does
        // not promise.
        const std::less_equal<const char*> at_or_before;
        // With the line at address 1000, 80 bytes long, a 5-byte value at 1020 ends at 1025,
        // within 1080, and becomes {20, 5, 1}.
        if (!line.empty() && at_or_before(line.data(), value.data()) &&
            at_or_before(value.data() + value.size(), line.data() + line.size())) {
            event_.spans[name] = {clamp(static_cast<std::size_t>(value.data() - line.data())), clamp(value.size()), 1};
            return;
        }
        // An offset, not a pointer, since a later append may move the text: after 4 bytes, "shell"
        // gets {4, 5, 0}.
        const std::size_t at = event_.text.size();
        event_.text.append(value);
        event_.spans[name] = {clamp(at), clamp(value.size()), 0};
    }

    /// When and where a start or a death was told.
    void set_told(std::string_view time, std::string_view date, std::string_view device) {
        set(KeptEvent::Time, time);
        set(KeptEvent::Date, date);
        set(KeptEvent::Device, device);
    }

private:
    // A span's size has 31 bits: unclamped, 2^31 would be stored as 0; here it becomes 2^31 - 1.
    static std::uint32_t clamp(std::size_t value) {
        return static_cast<std::uint32_t>(std::min<std::size_t>(value, std::numeric_limits<std::uint32_t>::max() >> 1));
    }

    KeptEvent& event_;
};

}  // namespace

void KeptRecords::add(const RecordEvent& event) {
    KeptEvent& kept = events_.emplace_back();
    // Must come before any span is set: both `in_copy` and the builder measure against this copy.
    kept.record.assign(event.line, event.record);
    // The event's views of the line are found in the copy at the same places.
    const auto in_copy = [&](std::string_view value) {
        const std::less_equal<const char*> at_or_before;
        if (value.empty() || !at_or_before(event.line.data(), value.data()) ||
            !at_or_before(value.data() + value.size(), event.line.data() + event.line.size())) {
            return value;
        }
        // Moving the view onto the copy lets `set` recognise it as part of the line, so its bytes
        // are not stored twice.
        return kept.record.line().substr(static_cast<std::size_t>(value.data() - event.line.data()), value.size());
    };
    SpanBuilder spans(kept);
    if (event.owner) {
        // Set apart from the span, so that an empty owner differs from none.
        kept.has_owner = true;
        spans.set(KeptEvent::Owner, in_copy(*event.owner));
        if (const auto name = event.owner_name()) {
            kept.has_name = true;
            spans.set(KeptEvent::OwnerName, in_copy(*name));
        }
    }
    spans.set(KeptEvent::Shown, in_copy(event.message));
    spans.set(KeptEvent::CrashProcess, in_copy(event.crash.process));
    spans.set(KeptEvent::CrashPid, in_copy(event.crash.pid));
    spans.set(KeptEvent::Device, event.origin.device);
    spans.set(KeptEvent::Server, event.origin.server);
    spans.set(KeptEvent::Buffer, event.origin.buffer);
    if (!event.decoded.empty()) {
        kept.decoded = std::make_unique<std::vector<std::string>>(event.decoded.begin(), event.decoded.end());
    }
    kept.kind = KeptEvent::Kind::Record;
    kept.crash_line = event.crash.line;
    kept.opens_crash = event.opens_crash;
    kept.plain = event.facts.plain;
    kept.text.shrink_to_fit();
    // Last, because with a limit of 0 this removes the very event `kept` refers to.
    drop_past_limit();
}

void KeptRecords::add(const ProcessStart& start) {
    KeptEvent& kept = events_.emplace_back();
    SpanBuilder spans(kept);
    // The record has no line here, so each field that is not empty is copied into `text`.
    spans.set(KeptEvent::ProcessPid, start.started_pid);
    spans.set(KeptEvent::StartedUid, start.started_uid);
    spans.set(KeptEvent::StartedGids, start.started_gids);
    spans.set(KeptEvent::ProcessName, start.started_package);
    spans.set(KeptEvent::StartedTarget, start.started_target);
    spans.set_told(start.time, start.date, start.device);
    kept.kind = KeptEvent::Kind::Start;
    kept.text.shrink_to_fit();
    drop_past_limit();
}

void KeptRecords::add(const ProcessDeath& death) {
    KeptEvent& kept = events_.emplace_back();
    SpanBuilder spans(kept);
    if (death.dead_pid) {
        kept.has_owner = true;
        spans.set(KeptEvent::ProcessPid, *death.dead_pid);
    }
    if (death.dead_process_name) {
        kept.has_name = true;
        spans.set(KeptEvent::ProcessName, *death.dead_process_name);
    }
    spans.set_told(death.time, death.date, death.device);
    kept.kind = KeptEvent::Kind::Death;
    kept.text.shrink_to_fit();
    drop_past_limit();
}

void KeptRecords::drop_past_limit() {
    while (events_.size() > limit_) {
        events_.pop_front();
        // Moves with each `pop_front`, as `at` subtracts it: with a limit of 3, the fourth event
        // makes it 1, and number 3 is then found at index 2.
        ++dropped_;
    }
}

// `number` must lie from `first()` up to, not including, `end()`; `at` does not check it. The
// event passed to `visit` lives only for that call.
void KeptRecords::visit_record(std::uint64_t number, const std::function<void(const RecordEvent&)>& visit) const {
    const KeptEvent& kept = at(number);
    if (kept.kind != KeptEvent::Kind::Record) return;
    LineFacts facts;
    facts.plain = kept.plain;
    std::optional<std::string_view> owner;
    if (kept.has_owner) owner = kept.field(KeptEvent::Owner);
    // The name the owner had when the record came: the map holds it alone.
    owner_names_.clear();
    // An owner without a known name leaves the map empty, so no name from an earlier call remains.
    if (owner && kept.has_name) owner_names_.emplace(*owner, kept.field(KeptEvent::OwnerName));
    CrashHeader crash{kept.crash_line, kept.field(KeptEvent::CrashProcess), kept.field(KeptEvent::CrashPid)};
    std::span<const std::string> decoded;
    if (kept.decoded) decoded = *kept.decoded;
    const RecordEvent event{
        kept.record.line(),
        kept.record.record(),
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
            const ProcessStart start{std::string(kept.field(KeptEvent::ProcessPid)),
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
            ProcessDeath death;
            // Left unset when the death named no PID, rather than set to an empty string.
            if (kept.has_owner) death.dead_pid = std::string(kept.field(KeptEvent::ProcessPid));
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
