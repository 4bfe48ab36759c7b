#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "follow/events.h"
#include "model/log_record.h"
#include "model/owned_record.h"
#include "model/source_item.h"
#include "model/state.h"

namespace droidtail {

/// Folds what the console need not show line by line, and hands the rest to
/// the view it wraps: a run of records of the same tag, level, owner and
/// message shows its first and then "… repeated N more times"; a run of more
/// than 3 framework frames of one process and tag shows its first and then
/// "… N framework frames". A fold ends with the next record that is not part
/// of it, a start or death, the end of the input, or after a second of quiet.
class FoldView : public EventSink {
public:
    /// `alarm`: set for a second after something is held back; the read loop
    /// calls quiet() when it passes with nothing come.
    FoldView(std::unique_ptr<EventSink> inner, QuietAlarm& alarm) : inner_(std::move(inner)), alarm_(alarm) {}
    ~FoldView() override;

    void record(const RecordEvent& event) override;
    void start(const ProcessStart& start) override;
    void death(const ProcessDeath& death) override;
    void end() override;
    void quiet() override;

    /// The frames a run may hold before it is folded.
    static constexpr std::size_t MAX_SHOWN_RUN = 3;

private:
    /// A record kept past its event, as it was shown: its message the event's.
    struct Kept {
        OwnedRecord shown;
        std::string owner;
        bool has_owner = false;
        void keep(const RecordEvent& event);
        const LogRecord& record() const { return shown.record(); }
    };

    /// Hands what is held or counted to the inner view: the run's frames or its fold, the count of repeats.
    void release();
    void release_run();
    void release_repeats();
    /// Hands a record kept earlier to the inner view; as its last record when `remember`.
    void forward(const Kept& kept);
    /// One line of the fold of `kept`'s run: a record of its tag, level and owner saying `text`.
    void notice(const Kept& kept, const std::string& text);
    /// Whether the record is the same as the last one shown.
    bool repeats_last(const RecordEvent& event) const;
    /// Whether the record continues the run of framework frames.
    bool continues_run(const RecordEvent& event) const;
    /// After something is held back: a second of quiet releases it.
    void arm();

    std::unique_ptr<EventSink> inner_;
    QuietAlarm& alarm_;
    const PidMap* pids_ = nullptr;
    Kept last_;  ///< the last record shown, for the repeats
    bool has_last_ = false;
    std::size_t repeats_ = 0;
    Kept run_first_;              ///< the first frame of the run of framework frames, shown
    std::size_t run_length_ = 0;  ///< frames in the run, the first one too; 0: no run
    std::vector<Kept> run_held_;  ///< the frames after the first, while the run is short enough to show
};

}  // namespace droidtail
