/*
 * Turns each key into a change of place, pause, search, query or prompt, and sets dirty_ so that
 * the service loop draws the result. An open prompt takes the keys first, then an open help page,
 * and only then do the commands apply. The place top_ is a pair: an index into shown_ and a row
 * within that record's wrapped lines. While the view follows the input, top_ is worked out at each
 * draw, so upward scrolls, jumps and searches call pause() first to fix it.
 */
#include <algorithm>
#include <exception>
#include <string>

#include "follow/query_parser.h"
#include "output/file_writer.h"
#include "screen/screen_view.h"

// The keys of the interactive view: what each does to the position, the pause,
// the search, the query and the file saved. The rest of the view is screen_view.cpp.

namespace droidtail {

namespace {

/// Removes the last UTF-8 character of `text`.
void pop_character(std::string& text) {
    // UTF-8 continuation bytes have the form 10xxxxxx, so bytes go until one of another form, the
    // character's first, has gone too. With 61 C3 A9, A9 is taken and the loop goes on, C3 ends
    // it, and 61 stays.
    while (!text.empty()) {
        const unsigned char last = static_cast<unsigned char>(text.back());
        text.pop_back();
        if ((last & 0xC0) != 0x80) return;
    }
}

}  // namespace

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
        // The floor of one row keeps the key working on a screen one row high, where 1 / 2 gives
        // 0.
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
        // search_forward_ itself stays as the prompt set it, so n keeps its direction after an N.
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
    // Ctrl-C only cancels the prompt here, since handle() sends keys this way before its own
    // switch can quit.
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
        // The cast to unsigned char in the test matters: the first byte of a two-byte character,
        // say 0xC3, would be negative as a signed char and fail the comparison with 0x20.
        prompt_text_ += key.text;
    }
}

// A return keeps the prompt open, with the typed text and the error beside it; a break closes it.
void ScreenView::finish_prompt() {
    const Prompt prompt = prompt_;
    const std::string text = prompt_text_;
    switch (prompt) {
        case Prompt::SearchForward:
        case Prompt::SearchBack: {
            if (text.empty()) break;
            try {
                // Compiled before anything is assigned, so a bad pattern leaves the earlier search
                // whole.
                std::vector<Regex> compiled = compile_highlight_patterns({text});
                search_.emplace(std::move(compiled.front()));
            } catch (const std::exception& error) {
                prompt_error_ = error.what();
                return;
            }
            search_text_ = text;
            search_forward_ = prompt == Prompt::SearchForward;
            // Needs search_text_ already set, since the new columns view highlights that text.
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
    // Events added to shown_ from now on lie at or past this position, where content_rows() stops;
    // a scroll or a jump lifts the limit.
    frozen_at_ = shown_.size();
}

void ScreenView::follow() {
    // top_ is not moved here: content_rows() sets it to the end place at the next draw.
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
            // lines_of() gives at least one row, so the subtraction cannot wrap. From {5, 0}, with
            // the record at 4 wrapped to three rows, one step up gives {4, 2}.
            top_.row = lines_of(top_.position).size() - 1;
        } else {
            break;
        }
    }
}

void ScreenView::scroll_down(std::size_t rows) {
    if (following_) return;
    frozen_at_.reset();
    // The lowest place allowed is worked out once, and at_or_past() is tested before each
    // lines_of(), so no position past the shown records is asked for. Reaching it leaves the view
    // paused.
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
    // shown_ is in ascending order, which the binary search needs. A number not shown gives the
    // next one shown: in 3, 7, 9, number 5 gives 1, and 10 gives 3, one past the last valid
    // position.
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
        // A new search (from_next false) tests the top record too, while n starts one past it so
        // as not to find the same match again.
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
        // The test lowers position before the body runs: from = 3 tries 2, 1 and 0, and from = 0
        // tries none.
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
        // Replays through a view of its own, so the lines cached for the screen and the tag last
        // drawn there are untouched.
        for (const std::uint64_t number : shown_) kept_.replay(number, file_view);
        writers.front()->flush();
        writers.front()->close();
        note("Saved " + std::to_string(shown_.size()) + " records to " + path);
    } catch (const std::exception& error) {
        note(error.what());
    }
}

}  // namespace droidtail
