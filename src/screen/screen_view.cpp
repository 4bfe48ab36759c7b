/*
 * Keeps incoming events, filters them by the query and draws a window of them, reading keys in
 * between. record(), start() and death() store an event and call kept(), which appends its number
 * to shown_ if it passes. lines_of() replays an event through the columns view into the Collector
 * and caches its wrapped lines by number; end_place(), content_rows() and draw() build the frame
 * from those. service() reads keys, notices a resize and draws, called as events flow, in quiet
 * moments and after the input ends. Positions index shown_ while numbers name kept events, and the
 * two must not be mixed.
 */
#include "screen/screen_view.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <exception>

#include "follow/query_parser.h"
#include "model/log_level.h"
#include "output/interrupt.h"
#include "utils/text.h"
#include "view/user_highlight.h"

namespace droidtail {

namespace {

using Clock = std::chrono::steady_clock;

/// At most about sixty frames a second.
constexpr auto FRAME_INTERVAL = std::chrono::milliseconds(16);
/// How often the view looks at the keys while the input is quiet (within the key's answer time).
constexpr auto QUIET_INTERVAL = std::chrono::milliseconds(20);
/// Records between two looks at the clock while the input flows: the keys are
/// read and a frame drawn once a frame's time has passed, however fast the records come.
constexpr unsigned RECORDS_PER_CLOCK = 8;
/// Drawn records kept for scrolling back and forth; past it they are drawn again.
constexpr std::size_t MAX_DRAWN_RECORDS = 20'000;

// The keys themselves are bound in ScreenView::handle(), so a change there needs its line here. On
// a screen with fewer rows than this list, content_rows() cuts off the end.
const char* const HELP[] = {
    "droidtail: the keys",
    "",
    "  q  Ctrl-C            quit",
    "  Up Down  j k         scroll a line (the mouse wheel: three)",
    "  PgUp PgDn  b Space   scroll a screen",
    "  Ctrl-U Ctrl-D        scroll half a screen",
    "  g  Home              the first record",
    "  G  End               the end, followed",
    "  p                    pause or resume",
    "  /  ?                 search forward, back (a pattern, as -H takes it)",
    "  n  N                 the next match, the previous",
    "  f                    edit the query (-q's language): Enter applies it to every",
    "                       record kept, Esc cancels",
    "  c  C                 the next crash, ANR or tombstone, the previous",
    "  t                    the time column on or off",
    "  s                    save the records shown to a file (as -o writes)",
    "  Ctrl-L               draw the screen again",
    "  Ctrl-Z               suspend (fg comes back)",
    "  h                    this help (any key closes it)",
};

std::string fitted(std::string_view text, int width) {
    std::string out;
    append_fitted(out, visible_outside_text(text), width);
    return out;
}

}  // namespace

/// Takes the columns view's lines, one string per drawn event.
class ScreenView::Collector : public Writer {
public:
    Collector(int width, bool show_colors) : Writer(width, show_colors) {}
    void write(std::string_view text) override { text_ += text; }
    void write_line(std::string_view text) override { text_ += text; }
    void write_plain_line(std::string_view text) override { text_ += text; }

    /// The lines written since the last call, each without its line end.
    std::vector<std::string> take_lines() {
        std::vector<std::string> lines;
        std::string_view rest = text_;
        while (!rest.empty()) {
            const std::size_t end = rest.find('\n');
            lines.emplace_back(rest.substr(0, end));
            if (end == std::string_view::npos) break;
            rest.remove_prefix(end + 1);
        }
        // An event has at least one row even when nothing was written: scroll_up() takes size() -
        // 1 of these lines.
        if (lines.empty()) lines.emplace_back();
        text_.clear();
        return lines;
    }
    void discard() { text_.clear(); }

private:
    std::string text_;
};

ScreenView::ScreenView(ScreenSettings settings, std::unique_ptr<Terminal> terminal, QuietAlarm& alarm,
                       const SourceLinks* links)
    : settings_(std::move(settings)),
      terminal_(std::move(terminal)),
      alarm_(alarm),
      links_(links),
      kept_(settings_.history) {
    query_state_.named_processes = settings_.named_processes;
    query_state_.catchall_packages = settings_.catchall_packages;
    query_state_.pids_only = settings_.pids_only;
    size_ = terminal_->size();
    auto collector = std::make_unique<Collector>(size_.columns, !settings_.no_color && terminal_->colors() >= 8);
    collector_ = collector.get();
    // A link is an escape sequence of its own: only a screen showing colours takes it, as the console.
    collector_->links = links_ && collector_->show_colors;
    render_writers_.push_back(std::move(collector));
    make_columns_view();
    if (!settings_.queries.empty()) {
        std::string text;
        for (const auto& query : settings_.queries) {
            if (!text.empty()) text += " & ";
            // Brackets keep each query whole when they are joined, so an operator inside one
            // cannot take in its neighbour: a and b become (a) & (b). A single query stays as
            // typed, since the prompt offers it for editing.
            text += settings_.queries.size() == 1 ? query : "(" + query + ")";
        }
        // Comes before enter(), so a query that does not parse throws before the screen is taken.
        apply_query(text);
    }
    terminal_->enter();
    // Status lines would garble the screen: it shows them itself, until it is left.
    diversion_.emplace([this](std::string_view text, StatusStyle) { note(std::string(text)); });
    draw(true);
    alarm_.set(QUIET_INTERVAL);
}

ScreenView::~ScreenView() {
    // The alarm goes first, then the diversion, whose callback uses this object, so that status
    // lines no longer come here once the screen is left.
    alarm_.clear();
    diversion_.reset();
    terminal_->leave();
}

// Passes false so that a pending change is drawn at once, without waiting for a frame's time to
// pass.
void ScreenView::quiet() { service(false); }

void ScreenView::record(const RecordEvent& event) {
    if (closed_) return;
    if (kept_.size() == settings_.history && kept_.size() > 0) {
        const KeptEvent& oldest = kept_.at(kept_.first());
        if (oldest.kind == KeptEvent::Kind::Record)
            --level_counts_[static_cast<std::size_t>(oldest.record.record().level) & 7];
    }
    kept_.add(event);
    ++level_counts_[static_cast<std::size_t>(event.record.level) & 7];
    kept(kept_.end() - 1);
}

void ScreenView::start(const ProcessStart& start) {
    if (closed_) return;
    kept_.add(start);
    kept(kept_.end() - 1);
}

void ScreenView::death(const ProcessDeath& death) {
    if (closed_) return;
    kept_.add(death);
    kept(kept_.end() - 1);
}

void ScreenView::kept(std::uint64_t number) {
    // The oldest gone past the history: what was shown of them goes too.
    bool dropped = false;
    // shown_ ascends, so only its front can be too old. Each removal shifts the positions behind
    // it, so top_ and frozen_at_ go down by one: {5, 2} becomes {4, 2}, the same line, while {0,
    // 2} loses its record and becomes {0, 0}.
    while (!shown_.empty() && shown_.front() < kept_.first()) {
        shown_.pop_front();
        dropped = true;
        if (frozen_at_ && *frozen_at_ > 0) --*frozen_at_;
        if (top_.position > 0) {
            --top_.position;
        } else {
            top_.row = 0;
        }
    }
    // last_drawn_ is a position too and would now name another record; lines_ goes by number and
    // needs no shift.
    if (dropped) last_drawn_.reset();
    if (passes(number)) {
        shown_.push_back(number);
        if (!following_) ++new_while_paused_;
        dirty_ = true;
    }
    if (++since_service_ >= RECORDS_PER_CLOCK) {
        since_service_ = 0;
        if (Clock::now() - last_service_ >= FRAME_INTERVAL) service(true);
    }
}

bool ScreenView::passes(std::uint64_t number) {
    if (!filter_ || kept_.at(number).kind != KeptEvent::Kind::Record) return true;
    bool keep = true;
    kept_.visit_record(number, [&](const RecordEvent& event) {
        // Runs before keeps() and whatever it decides, so the filter also sees the records it
        // turns away.
        filter_->observe(event.record);
        const std::string_view owner = event.owner.value_or(event.record.pid);
        if (const auto name = event.owner_name()) {
            // pids_map has to be up to date before keeps() is given query_state_. An owner that
            // comes back under another name overwrites the old one.
            const auto known = query_state_.pids_map.find(owner);
            if (known == query_state_.pids_map.end()) {
                query_state_.pids_map.emplace(std::string(owner), std::string(*name));
            } else if (known->second != *name) {
                known->second.assign(*name);
            }
        }
        keep = filter_->keeps(event.record, owner, event.crash, query_state_);
    });
    return keep;
}

void ScreenView::apply_query(const std::string& text) {
    std::vector<QueryTree> trees;
    if (!text.empty()) trees.push_back(parse_query(text));  // a QueryError goes to the prompt, the filter kept
    filter_.reset();
    if (!trees.empty()) filter_.emplace(Query(std::move(trees)), std::nullopt, settings_.anchor);
    query_text_ = text;
    shown_.clear();
    // Goes through everything kept, oldest first, because the new filter has seen none of the
    // earlier records.
    for (std::uint64_t number = kept_.first(); number < kept_.end(); ++number) {
        if (passes(number)) shown_.push_back(number);
    }
    new_while_paused_ = 0;
    frozen_at_.reset();
    forget_lines();
    // Stays near the record that was on top: if number 40 no longer passes and shown_ is 12, 38,
    // 45, the place is position 2, where 45 is. keep_top_within() then pulls back a place too far
    // down.
    top_ = {position_of(top_number_), 0};
    keep_top_within();
}

void ScreenView::keep_top_within() {
    // No place below the one whose screen ends with the last line.
    const Place last = end_place();
    if (top_.position > last.position || (top_.position == last.position && top_.row > last.row)) top_ = last;
}

void ScreenView::make_columns_view() {
    std::vector<std::string> patterns = settings_.highlights;
    if (search_) patterns.push_back(search_text_);
    auto view = std::make_unique<ColumnsView>(settings_.columns, render_writers_, compile_highlight_patterns(patterns),
                                              WriterRange{}, links_);
    // A tag keeps its colour through a new search.
    if (columns_) view->token_colors() = columns_->token_colors();
    // Replaced only once the new view is built and has the old one's colours. The cached lines
    // were drawn by the old view, so they have to go.
    columns_ = std::move(view);
    forget_lines();
}

void ScreenView::forget_lines() {
    lines_.clear();
    last_drawn_.reset();
    dirty_ = true;
}

// position must be below shown_.size(). The reference holds only until the next call, which may
// clear the whole cache.
const std::vector<std::string>& ScreenView::lines_of(std::size_t position) {
    const std::uint64_t number = shown_[position];
    if (const auto known = lines_.find(number); known != lines_.end()) return known->second;
    if (lines_.size() >= MAX_DRAWN_RECORDS) lines_.clear();
    // A record names its tag unless the one drawn before it had the same:
    // out of order, the one before is drawn first (and not kept).
    if (!last_drawn_ || *last_drawn_ + 1 != position) {
        columns_->forget_last_record();
        if (position > 0) kept_.replay(shown_[position - 1], *columns_);
        collector_->discard();
    }
    kept_.replay(number, *columns_);
    // Set only on a real draw: lines found in the cache do not pass through columns_, so they do
    // not change which record that view saw last.
    last_drawn_ = position;
    return lines_.emplace(number, collector_->take_lines()).first->second;
}

// Walks back from the newest shown record until the screen is full. With 10 rows to fill and
// records of 4, 3 and 5 rows from the end backwards, 6 and then 3 rows remain, and the third
// record gives row 5 - 3 = 2 as the top. If everything fits, the top is {0, 0}.
ScreenView::Place ScreenView::end_place() {
    std::size_t needed = static_cast<std::size_t>(content_height());
    std::size_t position = shown_.size();
    while (position > 0) {
        --position;
        const std::size_t count = lines_of(position).size();
        if (count >= needed) return {position, count - needed};
        needed -= count;
    }
    return {0, 0};
}

std::vector<std::string> ScreenView::content_rows() {
    const std::size_t height = static_cast<std::size_t>(content_height());
    std::vector<std::string> rows;
    rows.reserve(height);
    if (help_) {
        for (const char* line : HELP) rows.push_back(fitted(line, size_.columns));
        rows.resize(height);
        return rows;
    }
    if (following_) top_ = end_place();
    Place place = top_;
    bottom_position_ = place.position;
    // Paused, the screen stands still: records that came since do not fill its rows below.
    const std::size_t end = std::min(shown_.size(), frozen_at_.value_or(shown_.size()));
    while (rows.size() < height && place.position < end) {
        const std::vector<std::string>& lines = lines_of(place.position);
        for (std::size_t row = place.row; row < lines.size() && rows.size() < height; ++row) rows.push_back(lines[row]);
        bottom_position_ = place.position;
        ++place.position;
        place.row = 0;
    }
    // Remembers the top record by number, because apply_query() rebuilds shown_ and positions lose
    // their meaning. With nothing shown it is end(), past everything kept, so a query applied next
    // lands at the end.
    top_number_ = shown_.empty() ? kept_.end() : shown_[std::min(top_.position, shown_.size() - 1)];
    // Empty rows fill a short page, so the status row stays last and draw() wipes what stood there
    // before.
    rows.resize(height);
    return rows;
}

std::string ScreenView::status_row() const {
    std::string text = " " + settings_.source + " \xE2\x94\x82 ";
    if (following_) {
        text += ended_ ? "END" : "LIVE";
    } else {
        text += "PAUSED";
        if (new_while_paused_) text += " +" + std::to_string(new_while_paused_) + " new";
        if (ended_) text += ", END";
    }
    text += " \xE2\x94\x82";
    for (int level = static_cast<int>(LogLevel::Verbose); level <= static_cast<int>(LogLevel::Fatal); ++level) {
        text += ' ';
        text += log_level_letter(static_cast<LogLevel>(level));
        text += ' ';
        text += std::to_string(level_counts_[static_cast<std::size_t>(level)]);
    }
    if (!query_text_.empty()) text += " \xE2\x94\x82 " + query_text_;
    if (search_) text += " \xE2\x94\x82 /" + search_text_;
    text += " \xE2\x94\x82 ";
    // The records on the screen, of those shown.
    const std::size_t shown = shown_.size();
    if (shown == 0) {
        text += "0/0";
    } else {
        // Positions count from 0 and the row from 1: a top at 9 and a bottom at 31 of 200 shown
        // read as 10 to 32 of 200.
        text += std::to_string(std::min(top_.position + 1, shown)) + "\xE2\x80\x93" +
                std::to_string(bottom_position_ + 1) + "/" + std::to_string(shown);
    }
    if (kept_.dropped()) text += " (" + std::to_string(kept_.dropped()) + " dropped)";
    if (!note_.empty()) text += " \xE2\x94\x82 " + note_;
    std::string row(terminal_->reverse());
    // Fitted before the escape sequences are added, so they do not count towards the width.
    row += fitted(text, size_.columns);
    row += terminal_->normal();
    return row;
}

std::string ScreenView::prompt_row() const {
    std::string_view label;
    switch (prompt_) {
        case Prompt::SearchForward: label = "/"; break;
        case Prompt::SearchBack: label = "?"; break;
        case Prompt::Filter: label = "query: "; break;
        case Prompt::Save: label = "save to: "; break;
        case Prompt::None: break;
    }
    std::string row = visible_outside_text(std::string(label) + prompt_text_);
    row += terminal_->reverse();
    row += ' ';
    row += terminal_->normal();
    if (!prompt_error_.empty()) {
        row += "  ";
        row += terminal_->bold();
        row += visible_outside_text(prompt_error_);
        row += terminal_->normal();
    }
    return row;
}

void ScreenView::draw(bool whole) {
    // Comes first, as it sets top_ and bottom_position_, which status_row() prints.
    std::vector<std::string> rows = content_rows();
    rows.push_back(prompt_ != Prompt::None ? prompt_row() : status_row());
    std::string out;
    if (whole) {
        out += terminal_->clear_screen();
        frame_.clear();
    }
    for (std::size_t row = 0; row < rows.size(); ++row) {
        if (row < frame_.size() && frame_[row] == rows[row]) continue;
        out += terminal_->move_to(static_cast<int>(row), 0);
        out += terminal_->normal();
        // Clears before writing, since the new row may be shorter than the one it replaces.
        out += terminal_->clear_to_line_end();
        out += rows[row];
        out += terminal_->normal();
    }
    frame_ = std::move(rows);
    terminal_->write(out);
    last_frame_ = Clock::now();
    dirty_ = false;
}

void ScreenView::service(bool wait_for_frame) {
    since_service_ = 0;
    last_service_ = Clock::now();
    if (closed_) return;
    pollfd keys{terminal_->key_fd(), POLLIN, 0};
    // A timeout of 0 only looks, so the flow of events does not wait for the keyboard.
    if (::poll(&keys, 1, 0) > 0) {
        for (const Key& key : terminal_->read_keys()) {
            handle(key);
            if (closed_) break;
        }
    }
    if (closed_) {
        alarm_.clear();
        diversion_.reset();
        terminal_->leave();
        // While input still runs, the exception carries the quit out to the caller; after the
        // input has ended, returning is enough, as the loop in end() tests closed_.
        if (!ended_) throw ViewClosed();
        return;
    }
    const ScreenSize size = terminal_->size();
    bool whole = false;
    if (size.rows != size_.rows || size.columns != size_.columns) {
        // A new width: everything kept is wrapped again.
        size_ = size;
        collector_->width = size_.columns;
        forget_lines();
        whole = true;
    }
    // wait_for_frame holds changes back to the frame rate while events pour in; a resize is drawn
    // at once.
    if (whole || (dirty_ && (!wait_for_frame || Clock::now() - last_frame_ >= FRAME_INTERVAL))) draw(whole);
    if (!ended_) alarm_.set(QUIET_INTERVAL);
}

void ScreenView::end() {
    // The run is failing or stopped (an error, Ctrl-C's signal): the screen goes with it.
    if (closed_ || interrupt_requested() || std::current_exception()) return;
    ended_ = true;
    dirty_ = true;
    alarm_.clear();
    while (!closed_) {
        service(false);
        if (closed_) break;
        // Wakes on a key or an interrupt, and after 100 ms at the latest, so that a resize is
        // noticed too. Without an interrupt descriptor only the first entry is polled.
        pollfd fds[2] = {{terminal_->key_fd(), POLLIN, 0}, {interrupt_fd(), POLLIN, 0}};
        ::poll(fds, interrupt_fd() >= 0 ? 2 : 1, 100);
        throw_if_interrupted();
    }
}

void ScreenView::note(std::string text) {
    note_ = std::move(text);
    dirty_ = true;
}

void ScreenView::suspend() {
    terminal_->leave();
    // The default action is put in place so that raise() really stops the process; the call
    // returns once the process is continued. The terminal is left before that, so the shell does
    // not inherit the view's screen.
    std::signal(SIGTSTP, SIG_DFL);
    std::raise(SIGTSTP);
    // fg: the screen is taken again, and drawn whole.
    terminal_->enter();
    size_ = terminal_->size();
    collector_->width = size_.columns;
    forget_lines();
    draw(true);
}

// The view takes over the terminal opened here, but holds links only as a pointer, so what it
// points to must outlive the view.
std::unique_ptr<EventSink> make_screen_view(ScreenSettings settings, QuietAlarm& alarm, const SourceLinks* links) {
    return std::make_unique<ScreenView>(std::move(settings), Terminal::open(STDOUT_FILENO), alarm, links);
}

}  // namespace droidtail
