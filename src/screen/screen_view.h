#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "follow/events.h"
#include "follow/query_filter.h"
#include "model/state.h"
#include "output/status.h"
#include "output/writer.h"
#include "screen/terminal.h"
#include "utils/pattern.h"
#include "view/columns_view.h"
#include "view/kept_records.h"
#include "view/screen_settings.h"

namespace droidtail {

/// The full-screen view: keeps the session's events (up to the history) and
/// draws them on the alternate screen as the columns view would, re-wrapped to
/// the terminal's width, with a status line; the keys pause, scroll, search,
/// refilter, jump to crashes and save. It draws from the read loop: every few
/// records while the input flows, and when the loop tells of quiet while it waits.
class ScreenView : public EventSink {
public:
    /// `links`: where the app's frames link to, as on the console (null: nowhere).
    ScreenView(ScreenSettings settings, std::unique_ptr<Terminal> terminal, QuietAlarm& alarm,
               const SourceLinks* links = nullptr);
    ~ScreenView() override;

    void record(const RecordEvent& event) override;
    void start(const ProcessStart& start) override;
    void death(const ProcessDeath& death) override;
    /// The input ended: the view stays, reading keys, until the user quits.
    void end() override;
    /// The input is quiet: the keys are read and the screen drawn.
    void quiet() override;

private:
    /// A place on the screen's content: the position of a record among those
    /// shown (the filtered ones), and a row of its drawn lines.
    struct Place {
        std::size_t position = 0;
        std::size_t row = 0;
    };
    enum class Prompt { None, SearchForward, SearchBack, Filter, Save };

    /// After an event was kept: counts it, filters it, draws when a frame is due.
    void kept(std::uint64_t number);
    /// Reads the keys, notes a resize, and draws when something changed and a frame is due.
    void service(bool wait_for_frame);
    void handle(const Key& key);
    void handle_prompt(const Key& key);
    void finish_prompt();
    void draw(bool whole);
    std::vector<std::string> content_rows();
    std::string status_row() const;
    std::string prompt_row() const;

    /// The drawn lines of the record at `position` among those shown.
    const std::vector<std::string>& lines_of(std::size_t position);
    /// Forgets every drawn line (a new width, filter, search or column).
    void forget_lines();
    /// Makes the columns view again, with the search among its highlights.
    void make_columns_view();
    void apply_query(const std::string& text);
    bool passes(std::uint64_t number);

    int content_height() const { return std::max(size_.rows - 1, 1); }
    /// The place whose screen ends with the last line.
    Place end_place();
    /// Moves the top up to end_place when it is below it (a refilter, fewer records).
    void keep_top_within();
    void scroll_down(std::size_t rows);
    void scroll_up(std::size_t rows);
    void pause();
    void follow();
    void jump_to(std::size_t position);
    /// The position of the first record shown at or after number `number`.
    std::size_t position_of(std::uint64_t number) const;
    void search(bool forward, bool from_next);
    bool record_matches(std::uint64_t number) const;
    void jump_to_crash(bool forward);
    void save(const std::string& path);
    void suspend();
    void note(std::string text);

    ScreenSettings settings_;
    std::unique_ptr<Terminal> terminal_;
    QuietAlarm& alarm_;
    const SourceLinks* links_;                  ///< set so that the read loop tells of quiet: the keys are read then
    std::optional<StatusDiversion> diversion_;  ///< while the screen is up
    KeptRecords kept_;
    std::deque<std::uint64_t> shown_;  ///< the numbers of the kept events the filter keeps, in order
    std::optional<QueryFilter> filter_;
    std::string query_text_;
    State query_state_;  ///< what the query's package and process terms read
    std::array<std::uint64_t, 8> level_counts_{};

    /// The columns view draws into this writer; its width is the screen's.
    class Collector;
    Writers render_writers_;
    Collector* collector_ = nullptr;
    std::unique_ptr<ColumnsView> columns_;
    std::unordered_map<std::uint64_t, std::vector<std::string>> lines_;
    std::optional<std::size_t> last_drawn_;  ///< the position the columns view drew last

    ScreenSize size_;
    Place top_;
    std::size_t bottom_position_ = 0;  ///< the last record on the screen
    std::uint64_t top_number_ = 0;     ///< the record at the top, kept through a refilter
    bool following_ = true;
    std::optional<std::size_t> frozen_at_;  ///< paused: the records shown then, the only ones drawn until a key moves
    std::uint64_t new_while_paused_ = 0;
    bool ended_ = false;
    bool closed_ = false;
    bool help_ = false;
    bool dirty_ = true;
    std::vector<std::string> frame_;  ///< the rows on the screen now
    std::chrono::steady_clock::time_point last_frame_{};
    std::chrono::steady_clock::time_point last_service_{};  ///< the keys read last
    unsigned since_service_ = 0;

    std::optional<Regex> search_;
    std::string search_text_;
    bool search_forward_ = true;

    Prompt prompt_ = Prompt::None;
    std::string prompt_text_;
    std::string prompt_error_;
    std::string note_;  ///< a message shown in the status line until the next key
};

/// The view, on the terminal of standard output (throws TerminalError when there is none).
std::unique_ptr<EventSink> make_screen_view(ScreenSettings settings, QuietAlarm& alarm, const SourceLinks* links);

}  // namespace droidtail
