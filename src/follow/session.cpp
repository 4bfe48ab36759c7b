#include "follow/session.h"

#include <algorithm>
#include <cstring>

#include "decode/decoder.h"
#include "follow/crash.h"
#include "follow/filters.h"
#include "follow/lifecycle.h"
#include "input/log_format.h"
#include "output/status.h"
#include "utils/pattern.h"
#include "utils/per_line.h"

namespace droidtail {

namespace {

// logcat's line before the records of another buffer: "--------- beginning of crash".
constexpr std::string_view BUFFER_DIVIDER = "--------- beginning of ";
// Its dividers, and Android Studio's process markers ("------… PROCESS STARTED (7192) …").
constexpr std::string_view DIVIDER = "---------";

// Lines of the tag-property noise: containing this text anywhere drops them.
constexpr std::string_view NATIVE_TAGS_LINE = "nativeGetEnabledTags";

/// Whether the line holds NATIVE_TAGS_LINE. Searched by its capital G, which
/// few lines hold, where a plain search stops at every 'n' of every line.
bool holds_native_tags(std::string_view line) {
    constexpr std::size_t G_AT = NATIVE_TAGS_LINE.find('G');
    for (std::size_t pos = line.find('G', G_AT); pos != std::string_view::npos; pos = line.find('G', pos + 1)) {
        if (line.compare(pos - G_AT, NATIVE_TAGS_LINE.size(), NATIVE_TAGS_LINE) == 0) return true;
    }
    return false;
}

/// The one followed package (or named process) that ends with `end`, a name's
/// end too long to be a chance; nullopt for none or for several.
std::optional<std::string_view> followed_package_ending_with(std::string_view end, const State& state) {
    constexpr std::size_t LEAST_END = 8;
    if (end.size() < LEAST_END) return std::nullopt;
    std::optional<std::string_view> found;
    for (const auto* names : {&state.catchall_packages, &state.named_processes}) {
        for (const std::string& name : *names) {
            if (!name.ends_with(end)) continue;
            if (found && *found != name) return std::nullopt;
            found = name;
        }
    }
    return found;
}

}  // namespace

void Session::follow_from(std::vector<FollowFrom> follows) {
    std::stable_sort(follows.begin(), follows.end(),
                     [](const FollowFrom& a, const FollowFrom& b) { return a.line < b.line; });
    follows_ = std::move(follows);
    next_follow_ = 0;
    next_follow_line_ = follows_.empty() ? SIZE_MAX : follows_.front().line;
    if (lines_fed_ >= next_follow_line_) take_due_follows();
}

void Session::take_due_follows() {
    while (next_follow_ < follows_.size() && follows_[next_follow_].line <= lines_fed_) {
        const FollowFrom& follow = follows_[next_follow_++];
        state_.pids_map.try_emplace(follow.pid, follow.process);
        if (evidence_) note_followed(follow.process);
    }
    next_follow_line_ = next_follow_ < follows_.size() ? follows_[next_follow_].line : SIZE_MAX;
}

void Session::feed(std::string_view line, const LineFacts& facts) {
    if (settings_.counts_pattern_limits) [[unlikely]]
        return feed_counting_limits(line, facts);
    feed_line(line, facts);
}

void Session::feed_counting_limits(std::string_view line, const LineFacts& facts) {
    // Whichever pattern met the limit (-q, -r, -t, -i, -H), the record is counted once.
    const std::uint64_t limit_hits = match_limit_hits();
    feed_line(line, facts);
    if (match_limit_hits() != limit_hits) [[unlikely]] {
        ++limited_records_;
        sink_.pattern_gave_up();
    }
}

void Session::feed_line(std::string_view line, const LineFacts& facts) {
    if (lines_fed_ == next_follow_line_) take_due_follows();
    ++lines_fed_;
    if (line.empty()) [[unlikely]] {
        // No record, and nothing to note: settled before the stages. A later
        // line may yet continue the record above, whose line goes now.
        if (last_record_at_ + 1 == lines_fed_ && keeps_unread_lines_) keep_last_head();
        return;
    }
    // Every stage reads the real text; the views make control characters
    // visible where text is written out.
    read_a_line_ = true;
    if (facts.may_hold_native_tags && holds_native_tags(line)) return;
    const auto record = parse_log_line(line, keeps_empty_messages_);
    if (!record) [[unlikely]] {
        feed_unread(line);
        return;
    }
    read_a_record_ = true;
    last_record_line_ = line;
    last_record_at_ = lines_fed_;
    feed_record(line, *record, facts);
}

void Session::keep_last_head() {
    if (head_of_ == last_record_at_) return;
    head_of_ = last_record_at_;
    head_.clear();
    const auto record = parse_log_line(last_record_line_, true);
    if (!record) return;
    // The columns end where the message starts; an empty message's line ends with them.
    const std::size_t size = record->message.empty()
                                 ? last_record_line_.size()
                                 : static_cast<std::size_t>(record->message.data() - last_record_line_.data());
    head_.assign(last_record_line_.substr(0, size));
    if (head_.back() != ' ') head_ += ' ';
}

void Session::feed_unread(std::string_view line) {
    if (line.starts_with(DIVIDER)) {
        if (line.starts_with(BUFFER_DIVIDER)) note_buffer(line.substr(BUFFER_DIVIDER.size()));
        last_record_at_ = 0;  // what follows a divider or a marker belongs to no record above it
        return;
    }
    if (!keeps_empty_messages_) {
        // A record of an empty message is a record all the same, though this view shows none.
        if (parse_log_line(line, true)) {
            if (!read_a_record_) ++empty_records_;
            last_record_line_ = line;
            last_record_at_ = lines_fed_;
            return;
        }
    }
    if (!read_a_record_ && first_unread_.empty()) first_unread_.assign(line);
    if (!keeps_unread_lines_) return;
    if (last_record_at_ + 1 == lines_fed_) keep_last_head();
    if (last_record_at_ != 0 && head_of_ == last_record_at_ && !head_.empty()) {
        continued_.assign(head_);
        continued_ += line;
        if (auto record = parse_log_line(continued_, true)) {
            record->continued = true;
            feed_record(continued_, *record, scan_line(continued_));
            return;
        }
    }
    // No record above it to take it: shown as it is, whatever is followed (see is_unattributed).
    LogRecord unattributed;
    unattributed.letter = ' ';
    unattributed.message = line;
    unattributed.continued = true;
    const LineFacts facts = scan_line(line);
    sink_.record(RecordEvent{line, unattributed, facts, std::nullopt, line, {}, false, state_.pids_map, {}, origin_});
}

DROIDTAIL_PER_LINE void Session::feed_record(std::string_view line, const LogRecord& record, const LineFacts& facts) {
    if (!record.package.empty()) [[unlikely]]
        take_studio_package(record);
    if (evidence_) evidence_->feed(lines_fed_ - 1, line, record, facts, state_);
    if (state_.message_filter && !state_.message_filter->search(record.message)) return;
    if (state_.named_processes.empty() && state_.catchall_packages.empty() && !state_.pids_only) {
        decide(line, record, std::nullopt, facts);
        return;
    }

    // A followed app's native crash is written by the crash dumper: its
    // tombstone is shown whole, under the app's PID.
    const auto is_followed = [&](std::string_view pid, std::string_view name) {
        return state_.pids_map.contains(pid) || is_followed_process(name, state_);
    };
    const TombstoneTracker::Step step = tombstones_.feed(line, record, is_followed);
    if (!step.released.empty() || step.action == TombstoneTracker::Action::Show) {
        if (!step.crash_pid.empty() && !state_.pids_map.contains(step.crash_pid)) {
            state_.pids_map.emplace(std::string(step.crash_pid), std::string(step.crash_process));
            if (evidence_) note_followed(step.crash_process);
        }
    }
    for (const OwnedRecord& held : step.released) {
        const std::optional<std::string_view> owner =
            step.released_attributed ? std::optional<std::string_view>(step.crash_pid) : std::nullopt;
        decide(held.line(), held.record(), owner, scan_line(held.line()));
    }
    switch (step.action) {
        case TombstoneTracker::Action::Hold: return;
        case TombstoneTracker::Action::Show: decide(line, record, step.crash_pid, facts); return;
        case TombstoneTracker::Action::Pass: decide(line, record, std::nullopt, facts); return;
    }
}

void Session::note_buffer(std::string_view name) {
    buffer_.assign(name);
    origin_.buffer = buffer_;
}

void Session::set_device(std::string_view name) {
    device_.assign(name);
    origin_.device = device_;
}

void Session::set_server(std::string_view spec) {
    server_.assign(spec);
    origin_.server = server_;
}

void Session::take_studio_package(const LogRecord& record) {
    std::string_view name = record.package;
    if (name.starts_with("pid-")) return;  // a process Android Studio had not named yet
    const auto known = state_.pids_map.find(record.pid);
    if (const auto cut = name.find("..."); cut != std::string_view::npos) [[unlikely]] {
        // A name Android Studio shortened to its column names no process for
        // sure: a PID known stays as it is, and an unknown one takes the
        // followed package the name's end is the end of.
        if (known != state_.pids_map.end()) return;
        const std::string_view end = name.substr(cut + 3);
        const auto followed = followed_package_ending_with(end, state_);
        if (!followed) return;
        name = *followed;
    }
    if (state_.pids_only) {
        if (known != state_.pids_map.end() && known->second != name) known->second.assign(name);
        return;
    }
    if (settings_.all || is_followed_process(name, state_)) {
        if (known == state_.pids_map.end()) {
            state_.pids_map.emplace(std::string(record.pid), std::string(name));
            if (evidence_) note_followed(name);
        } else if (known->second != name) {
            known->second.assign(name);
        }
    } else if (known != state_.pids_map.end()) {
        state_.pids_map.erase(known);  // the PID was reused by a process not followed
    }
}

void Session::gather_evidence() {
    if (state_.catchall_packages.empty() && state_.named_processes.empty()) return;
    evidence_.emplace();
    for (const auto& [pid, name] : state_.pids_map) {
        if (!name.empty()) note_followed(name);
    }
}

void Session::note_followed(std::string_view process) {
    const std::string_view package = followed_package_of(process, state_);
    if (std::find(followed_packages_.begin(), followed_packages_.end(), package) == followed_packages_.end()) {
        followed_packages_.emplace_back(package);
    }
    // Every package followed: nothing is left to say at the end.
    if (followed_packages_.size() >= state_.catchall_packages.size() + state_.named_processes.size()) {
        evidence_.reset();
    }
}

std::vector<ProcessEvidence::Named> Session::unfollowed_packages() const {
    if (!evidence_) return {};
    std::vector<ProcessEvidence::Named> unfollowed;
    for (const auto& named : evidence_->named()) {
        if (std::find(followed_packages_.begin(), followed_packages_.end(), named.package) ==
            followed_packages_.end()) {
            unfollowed.push_back(named);
        }
    }
    return unfollowed;
}

void Session::finish() {
    for (const OwnedRecord& held : tombstones_.finish()) {
        decide(held.line(), held.record(), std::nullopt, scan_line(held.line()));
    }
    sink_.end();
}

DROIDTAIL_PER_LINE bool Session::follow_lifecycle(std::string_view line, const LogRecord& record,
                                                  const LineFacts& facts) {
    // A start needs "Start proc " or a dalvik line: the scan settles most lines.
    // The start patterns read a whole brief line: other formats are rewritten
    // into one, only when the line may hold a start at all.
    if (may_be_events_process_tag(record.tag)) [[unlikely]] {
        if (follow_events_lifecycle(record)) return true;
    }
    if (facts.may_start || record.tag == "dalvikvm") {
        const bool rewrite =
            record.format == LogFormat::Time || (record.format != LogFormat::Brief && may_hold_start(record));
        if (auto started = follow_process_start(rewrite ? brief_form(line, record, brief_) : line, state_)) {
            // The events buffer told it already: one banner for one start.
            if (!ledger_.note(LifecycleLedger::Source::Text, true, started->started_pid)) return true;
            started->device = origin_.device;
            started->server = origin_.server;
            started->time = record.time;
            started->date = record.date;
            started->said_by = &record;
            if (evidence_) note_followed(started->started_package);
            sink_.start(*started);
            return true;
        }
    }
    if (auto dead = follow_process_death(record.message, state_)) {
        if (!ledger_.note(LifecycleLedger::Source::Text, false, *dead->dead_pid)) return true;
        dead->device = origin_.device;
        dead->server = origin_.server;
        dead->time = record.time;
        dead->date = record.date;
        dead->said_by = &record;
        sink_.death(*dead);
        return true;
    }
    return false;
}

bool Session::follow_events_lifecycle(const LogRecord& record) {
    const auto told = read_events_process_record(record);
    if (!told) return false;
    const std::string pid(told->pid);
    if (told->kind == EventsProcessRecord::Kind::Start) {
        if (!is_followed_process(told->process, state_)) {
            // A PID followed from the command line takes its name from a start that names it.
            const auto known = state_.pids_map.find(pid);
            if (known != state_.pids_map.end() && known->second.empty()) known->second = told->process;
            return false;
        }
        // The text told it already (a bug report's system log comes before its events).
        last_events_death_.clear();
        if (!ledger_.note(LifecycleLedger::Source::Events, true, pid)) return true;
        state_.pids_map.insert_or_assign(pid, std::string(told->process));
        state_.app_pid = pid;
        if (evidence_) note_followed(told->process);
        ProcessStart start{pid, std::string(told->uid), "", std::string(told->process), std::string(told->target)};
        start.device = origin_.device;
        start.server = origin_.server;
        start.time = record.time;
        start.date = record.date;
        start.said_by = &record;
        sink_.start(start);
        return true;
    }
    if (told->kind != EventsProcessRecord::Kind::Death) return false;
    // am_kill comes before am_proc_died for the same death; the text may have told it too.
    const bool told_before = !ledger_.note(LifecycleLedger::Source::Events, false, pid) || pid == last_events_death_;
    last_events_death_ = pid;
    if (told_before) return true;
    state_.pids_map.erase(pid);
    ProcessDeath dead{pid, std::string(told->process)};
    dead.device = origin_.device;
    dead.server = origin_.server;
    dead.time = record.time;
    dead.date = record.date;
    dead.said_by = &record;
    sink_.death(dead);
    return true;
}

CrashHeader Session::follow_events_crash(const LogRecord& record) {
    const auto told = read_events_process_record(record);
    if (!told) return {};
    const CrashHeader crash = events_crash_header(*told);
    if (!crash || (!state_.pids_map.contains(crash.pid) && !is_followed_process(crash.process, state_))) return {};
    if (state_.pids_map.try_emplace(std::string(crash.pid), std::string(crash.process)).second && evidence_) {
        note_followed(crash.process);
    }
    return crash;
}

DROIDTAIL_PER_LINE bool Session::in_followed_anr(const LogRecord& record, const CrashHeader& crash) {
    if (crash.line != CrashLine::Anr && anr_pid_.empty()) return false;
    if (crash.line == CrashLine::Anr) {
        anr_pid_.clear();
        if (is_followed_process(crash.process, state_)) {
            anr_pid_.assign(record.pid);
            anr_tag_.assign(record.tag);
        }
    } else if (record.pid != anr_pid_ || record.tag != anr_tag_) {
        anr_pid_.clear();
    }
    return !anr_pid_.empty();
}

DROIDTAIL_PER_LINE void Session::follow_java_crash(const LogRecord& record, const CrashHeader& crash) {
    if (crash.line != CrashLine::JavaCrashProcess || crash.pid != record.pid || state_.pids_map.contains(crash.pid) ||
        !is_followed_process(crash.process, state_)) {
        return;
    }
    state_.pids_map.emplace(std::string(crash.pid), std::string(crash.process));
    if (evidence_) note_followed(crash.process);
    // The crash's first line came just before from the same PID, and was dropped then.
    if (java_crash_opener_ && java_crash_opener_->record().pid == record.pid) {
        const OwnedRecord opener = std::move(*java_crash_opener_);
        java_crash_opener_.reset();
        decide(opener.line(), opener.record(), std::nullopt, scan_line(opener.line()));
    }
}

void Session::record_decoded(RecordEvent event) {
    const bool crash_header =
        event.crash.line == CrashLine::JavaCrash || event.crash.line == CrashLine::JavaCrashProcess;
    event.decoded = decoder_->decode(event.record.pid, event.message, crash_header);
    sink_.record(event);
}

void Session::decide(std::string_view line, const LogRecord& record, std::optional<std::string_view> forced_owner,
                     const LineFacts& facts) {
    if (query_) query_->observe(record);
    if (follow_lifecycle(line, record, facts)) return;
    std::optional<std::string_view> owner = forced_owner ? forced_owner : std::optional<std::string_view>(record.pid);
    std::string_view message = record.message;
    CrashHeader crash = find_crash_header(record.tag, message);
    if (!crash && may_be_events_process_tag(record.tag)) [[unlikely]] {
        // The system's own record of a followed process's crash or ANR is shown under its PID.
        if ((crash = follow_events_crash(record))) owner = crash.pid;
    }
    const bool shown_anyway = in_followed_anr(record, crash);
    follow_java_crash(record, crash);
    if (is_line_dropped(*owner, record.level, record.tag, state_, settings_, shown_anyway)) {
        if (crash.line == CrashLine::JavaCrash) java_crash_opener_.emplace(line, record);
        return;
    }
    if (!forced_owner) reattribute_backtrace(record.tag, message, owner, state_);
    if (query_ && !query_->keeps(record, owner.value_or(record.pid), crash, state_)) return;
    if (decoder_) [[unlikely]] {
        record_decoded(RecordEvent{
            line, record, facts, owner, message, crash, opens_crash(crash.line), state_.pids_map, {}, origin_});
        return;
    }
    sink_.record(
        RecordEvent{line, record, facts, owner, message, crash, opens_crash(crash.line), state_.pids_map, {}, origin_});
}

void tell_limited_records(std::span<Session* const> sessions, bool no_color) {
    std::size_t records = 0;
    for (const Session* session : sessions) records += session->limited_records();
    if (records == 0) return;
    // As grep -P says so: a record that no pattern could settle is not dropped without a word.
    print_status(
        "a pattern met PCRE2's match limit on " + std::to_string(records) +
            (records == 1 ? " record: it was taken as not matching" : " records: they were taken as not matching"),
        StatusStyle::Error, no_color);
}

}  // namespace droidtail
