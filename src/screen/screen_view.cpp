#include "screen/screen_view.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <exception>

#include "follow/query_parser.h"
#include "model/log_level.h"
#include "output/file_writer.h"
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

/// Removes the last UTF-8 character of `text`.
void pop_character(std::string& text) {
    while (!text.empty()) {
        const unsigned char last = static_cast<unsigned char>(text.back());
        text.pop_back();
        if ((last & 0xC0) != 0x80) return;
    }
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
            text += settings_.queries.size() == 1 ? query : "(" + query + ")";
        }
        apply_query(text);
    }
    terminal_->enter();
    // Status lines would garble the screen: it shows them itself, until it is left.
    diversion_.emplace([this](std::string_view text, StatusStyle) { note(std::string(text)); });
    draw(true);
    alarm_.set(QUIET_INTERVAL);
}

ScreenView::~ScreenView() {
    alarm_.clear();
    diversion_.reset();
    terminal_->leave();
}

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
        filter_->observe(event.record);
        const std::string_view owner = event.owner.value_or(event.record.pid);
        if (const auto name = event.owner_name()) {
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
    for (std::uint64_t number = kept_.first(); number < kept_.end(); ++number) {
        if (passes(number)) shown_.push_back(number);
    }
    new_while_paused_ = 0;
    frozen_at_.reset();
    forget_lines();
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
    columns_ = std::move(view);
    forget_lines();
}

void ScreenView::forget_lines() {
    lines_.clear();
    last_drawn_.reset();
    dirty_ = true;
}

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
    last_drawn_ = position;
    return lines_.emplace(number, collector_->take_lines()).first->second;
}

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
    top_number_ = shown_.empty() ? kept_.end() : shown_[std::min(top_.position, shown_.size() - 1)];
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
        text += std::to_string(std::min(top_.position + 1, shown)) + "\xE2\x80\x93" +
                std::to_string(bottom_position_ + 1) + "/" + std::to_string(shown);
    }
    if (kept_.dropped()) text += " (" + std::to_string(kept_.dropped()) + " dropped)";
    if (!note_.empty()) text += " \xE2\x94\x82 " + note_;
    std::string row(terminal_->reverse());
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
        pollfd fds[2] = {{terminal_->key_fd(), POLLIN, 0}, {interrupt_fd(), POLLIN, 0}};
        ::poll(fds, interrupt_fd() >= 0 ? 2 : 1, 100);
        throw_if_interrupted();
    }
}

void ScreenView::note(std::string text) {
    note_ = std::move(text);
    dirty_ = true;
}

void ScreenView::handle(const Key& key) {
    dirty_ = true;
    if (prompt_ != Prompt::None) {
        handle_prompt(key);
        return;
    }
    note_.clear();
    if (help_) {
        help_ = false;
        return;
    }
    const std::size_t screen = static_cast<std::size_t>(content_height());
    using Name = Key::Name;
    switch (key.name) {
        case Name::Up: scroll_up(1); return;
        case Name::Down:
        case Name::Enter: scroll_down(1); return;
        case Name::PageUp: scroll_up(screen); return;
        case Name::PageDown: scroll_down(screen); return;
        case Name::WheelUp: scroll_up(3); return;
        case Name::WheelDown: scroll_down(3); return;
        case Name::Home: jump_to(0); return;
        case Name::End: follow(); return;
        default: break;
    }
    if (key.name != Name::Char || key.text.size() != 1) return;
    switch (key.text[0]) {
        case 'q':
        case '\x03': closed_ = true; break;
        case '\x1a': suspend(); break;
        case 'k': scroll_up(1); break;
        case 'j': scroll_down(1); break;
        case 'b':
        case '\x02': scroll_up(screen); break;
        case ' ':
        case '\x06': scroll_down(screen); break;
        case '\x15': scroll_up(std::max<std::size_t>(screen / 2, 1)); break;
        case '\x04': scroll_down(std::max<std::size_t>(screen / 2, 1)); break;
        case 'g': jump_to(0); break;
        case 'G': follow(); break;
        case 'p': following_ ? pause() : follow(); break;
        case '/':
        case '?':
            prompt_ = key.text[0] == '/' ? Prompt::SearchForward : Prompt::SearchBack;
            prompt_text_.clear();
            break;
        case 'n': search(search_forward_, true); break;
        case 'N': search(!search_forward_, true); break;
        case 'f':
            prompt_ = Prompt::Filter;
            prompt_text_ = query_text_;
            break;
        case 's':
            prompt_ = Prompt::Save;
            prompt_text_.clear();
            break;
        case 'c': jump_to_crash(true); break;
        case 'C': jump_to_crash(false); break;
        case 't':
            settings_.columns.show_time = !settings_.columns.show_time;
            make_columns_view();
            break;
        case 'h': help_ = true; break;
        case '\x0c': draw(true); break;
        default: break;
    }
}

void ScreenView::handle_prompt(const Key& key) {
    using Name = Key::Name;
    if (key.name == Name::Escape || key.is('\x03') || key.is('\x07')) {
        prompt_ = Prompt::None;
        prompt_error_.clear();
        return;
    }
    if (key.name == Name::Enter) {
        finish_prompt();
        return;
    }
    prompt_error_.clear();
    if (key.name == Name::Backspace) {
        pop_character(prompt_text_);
    } else if (key.is('\x15')) {
        prompt_text_.clear();
    } else if (key.name == Name::Char && !key.text.empty() && static_cast<unsigned char>(key.text[0]) >= 0x20 &&
               key.text[0] != 0x7F) {
        prompt_text_ += key.text;
    }
}

void ScreenView::finish_prompt() {
    const Prompt prompt = prompt_;
    const std::string text = prompt_text_;
    switch (prompt) {
        case Prompt::SearchForward:
        case Prompt::SearchBack: {
            if (text.empty()) break;
            try {
                std::vector<Regex> compiled = compile_highlight_patterns({text});
                search_.emplace(std::move(compiled.front()));
            } catch (const std::exception& error) {
                prompt_error_ = error.what();
                return;
            }
            search_text_ = text;
            search_forward_ = prompt == Prompt::SearchForward;
            make_columns_view();
            search(search_forward_, false);
            break;
        }
        case Prompt::Filter: try { apply_query(text);
            } catch (const QueryError& error) {
                prompt_error_ = std::string("query: ") + error.what();
                return;
            }
            break;
        case Prompt::Save:
            if (!text.empty()) save(text);
            break;
        case Prompt::None: break;
    }
    prompt_ = Prompt::None;
    prompt_error_.clear();
}

void ScreenView::pause() {
    if (!following_) return;
    top_ = end_place();
    following_ = false;
    new_while_paused_ = 0;
    frozen_at_ = shown_.size();
}

void ScreenView::follow() {
    following_ = true;
    new_while_paused_ = 0;
    frozen_at_.reset();
}

void ScreenView::scroll_up(std::size_t rows) {
    pause();
    frozen_at_.reset();
    for (; rows > 0; --rows) {
        if (top_.row > 0) {
            --top_.row;
        } else if (top_.position > 0) {
            --top_.position;
            top_.row = lines_of(top_.position).size() - 1;
        } else {
            break;
        }
    }
}

void ScreenView::scroll_down(std::size_t rows) {
    if (following_) return;
    frozen_at_.reset();
    const Place last = end_place();
    const auto at_or_past = [&] {
        return top_.position > last.position || (top_.position == last.position && top_.row >= last.row);
    };
    for (; rows > 0 && !at_or_past(); --rows) {
        if (top_.row + 1 < lines_of(top_.position).size()) {
            ++top_.row;
        } else {
            ++top_.position;
            top_.row = 0;
        }
    }
    if (at_or_past()) top_ = last;
}

void ScreenView::jump_to(std::size_t position) {
    pause();
    frozen_at_.reset();
    top_ = {std::min(position, shown_.empty() ? 0 : shown_.size() - 1), 0};
    keep_top_within();
}

std::size_t ScreenView::position_of(std::uint64_t number) const {
    return static_cast<std::size_t>(std::lower_bound(shown_.begin(), shown_.end(), number) - shown_.begin());
}

bool ScreenView::record_matches(std::uint64_t number) const {
    const KeptEvent& event = kept_.at(number);
    if (event.kind != KeptEvent::Kind::Record) return false;
    if (event.decoded) {
        return std::any_of(event.decoded->begin(), event.decoded->end(),
                           [&](const std::string& line) { return search_->search(line).has_value(); });
    }
    return search_->search(event.field(KeptEvent::Shown)).has_value();
}

void ScreenView::search(bool forward, bool from_next) {
    if (!search_ || shown_.empty()) return;
    pause();
    const std::size_t from = std::min(top_.position, shown_.size() - 1);
    if (forward) {
        for (std::size_t position = from_next ? from + 1 : from; position < shown_.size(); ++position) {
            if (record_matches(shown_[position])) return jump_to(position);
        }
    } else {
        for (std::size_t position = from_next || from > 0 ? from : 0; position-- > 0;) {
            if (record_matches(shown_[position])) return jump_to(position);
        }
    }
    note("Pattern not found: " + search_text_);
}

void ScreenView::jump_to_crash(bool forward) {
    if (shown_.empty()) return;
    pause();
    const std::size_t from = std::min(top_.position, shown_.size() - 1);
    const auto opens = [&](std::size_t position) { return kept_.at(shown_[position]).opens_crash; };
    if (forward) {
        for (std::size_t position = from + 1; position < shown_.size(); ++position) {
            if (opens(position)) return jump_to(position);
        }
    } else {
        for (std::size_t position = from; position-- > 0;) {
            if (opens(position)) return jump_to(position);
        }
    }
    note(forward ? "No crash below" : "No crash above");
}

void ScreenView::save(const std::string& path) {
    try {
        Writers writers;
        writers.push_back(FileWriter::open(path));
        // As -o draws: every column, no highlight.
        ColumnsView file_view(settings_.columns, writers);
        for (const std::uint64_t number : shown_) kept_.replay(number, file_view);
        writers.front()->flush();
        writers.front()->close();
        note("Saved " + std::to_string(shown_.size()) + " records to " + path);
    } catch (const std::exception& error) {
        note(error.what());
    }
}

void ScreenView::suspend() {
    terminal_->leave();
    std::signal(SIGTSTP, SIG_DFL);
    std::raise(SIGTSTP);
    // fg: the screen is taken again, and drawn whole.
    terminal_->enter();
    size_ = terminal_->size();
    collector_->width = size_.columns;
    forget_lines();
    draw(true);
}

std::unique_ptr<EventSink> make_screen_view(ScreenSettings settings, QuietAlarm& alarm, const SourceLinks* links) {
    return std::make_unique<ScreenView>(std::move(settings), Terminal::open(STDOUT_FILENO), alarm, links);
}

}  // namespace droidtail
