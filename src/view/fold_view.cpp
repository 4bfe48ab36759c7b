/*
 * Holds back repeated records and long runs of framework frames, and later tells the wrapped view
 * how many there were. A record that continues the run or repeats the last one is only counted or
 * kept; any other first releases what is pending, then goes through and becomes the new basis for
 * comparison. A run and a count of repeats are never pending together. Starts, deaths, the end and
 * a quiet spell release too, so a fold is written before what follows it.
 */
#include "view/fold_view.h"

#include <chrono>

#include "follow/stack_frame.h"
#include "utils/line_scan.h"

namespace droidtail {

namespace {

constexpr std::chrono::milliseconds QUIET{1000};

bool is_framework_frame(const RecordEvent& event) {
    return !event.crash && classify_frame(event.message) == FrameKind::FrameworkFrame;
}

}  // namespace

FoldView::~FoldView() { alarm_.clear(); }

void FoldView::Kept::keep(const RecordEvent& event) {
    LogRecord record = event.record;
    // The event's message replaces the record's, so later comparisons and replays use the text as
    // shown.
    record.message = event.message;
    shown.assign(event.line, record);
    has_owner = event.owner.has_value();
    owner.assign(event.owner.value_or(""));
}

bool FoldView::repeats_last(const RecordEvent& event) const {
    // A missing owner and an empty one both compare as "", so has_owner is compared as well. A
    // record that opens a crash never counts as a repeat.
    return has_last_ && event.message == last_.record().message && event.record.tag == last_.record().tag &&
           event.record.letter == last_.record().letter && event.owner.has_value() == last_.has_owner &&
           event.owner.value_or("") == last_.owner && !event.opens_crash;
}

bool FoldView::continues_run(const RecordEvent& event) const {
    return run_length_ > 0 && event.record.tag == run_first_.record().tag &&
           event.owner.has_value() == run_first_.has_owner && event.owner.value_or("") == run_first_.owner &&
           is_framework_frame(event);
}

void FoldView::arm() { alarm_.set(QUIET); }

void FoldView::record(const RecordEvent& event) {
    // Kept for forward, which may run after this event is over, so the map must outlive the event.
    pids_ = &event.pids;
    if (continues_run(event)) {
        ++run_length_;
        if (run_length_ <= MAX_SHOWN_RUN) {
            run_held_.emplace_back().keep(event);
        } else {
            // The fourth frame makes the run too long to show, so the two held ones are dropped
            // and only the count goes on.
            run_held_.clear();
        }
        arm();
        return;
    }
    // The run goes first: releasing a short one changes last_, which the repeat check then reads.
    release_run();
    if (repeats_last(event)) {
        ++repeats_;
        arm();
        return;
    }
    release_repeats();
    inner_->record(event);
    last_.keep(event);
    has_last_ = true;
    if (is_framework_frame(event)) {
        run_first_ = last_;
        run_length_ = 1;
    }
}

void FoldView::release_run() {
    if (run_length_ == 0) return;
    const std::size_t length = run_length_;
    // Zeroed before anything is forwarded, so that a second release finds no run.
    run_length_ = 0;
    if (length > MAX_SHOWN_RUN) {
        // The first frame was already shown, so a run of 5 says "… 4 framework frames".
        notice(run_first_, "… " + std::to_string(length - 1) + " framework frames");
        return;
    }
    std::vector<Kept> held = std::move(run_held_);
    run_held_.clear();
    for (const Kept& kept : held) {
        forward(kept);
        // The next record is compared with the last frame shown, not with the first of the run.
        last_ = kept;
    }
}

void FoldView::release_repeats() {
    if (repeats_ == 0) return;
    const std::size_t count = repeats_;
    repeats_ = 0;
    notice(last_, "… repeated " + std::to_string(count) + (count == 1 ? " more time" : " more times"));
}

void FoldView::release() {
    release_run();
    release_repeats();
}

void FoldView::forward(const Kept& kept) {
    const LogRecord& record = kept.record();
    const LineFacts facts = scan_line(kept.shown.line());
    const std::optional<std::string_view> owner =
        kept.has_owner ? std::optional<std::string_view>(kept.owner) : std::nullopt;
    // Run frames were taken only without a crash header, so an empty one loses nothing.
    inner_->record(RecordEvent{kept.shown.line(), record, facts, owner, record.message, CrashHeader{}, false, *pids_});
}

void FoldView::notice(const Kept& kept, const std::string& text) {
    // Written as a brief line of the record's tag, level and owner: no time of its own.
    LogRecord record = kept.record();
    record.format = LogFormat::Brief;
    record.time = record.date = record.zone = record.tid = record.uid = {};
    record.message = text;
    Kept said;
    said.shown.assign(text, record);
    said.owner = kept.owner;
    said.has_owner = kept.has_owner;
    forward(said);
    // What comes next is told apart from the notice, never from the record folded.
    has_last_ = false;
}

void FoldView::start(const ProcessStart& start) {
    release();
    has_last_ = false;
    inner_->start(start);
}

void FoldView::death(const ProcessDeath& death) {
    release();
    // An identical record after the death is shown again rather than counted across it.
    has_last_ = false;
    inner_->death(death);
}

void FoldView::end() {
    release();
    alarm_.clear();
    inner_->end();
}

void FoldView::quiet() {
    alarm_.clear();
    release();
}

}  // namespace droidtail
