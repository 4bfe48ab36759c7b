#pragma once

#include <termios.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "utils/unique_fd.h"

namespace droidtail {

/// The terminal could not be taken for the full-screen view; what() says why.
class TerminalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// A key as the view reads it: a character (UTF-8) or one of the named keys.
struct Key {
    enum class Name {
        Char,
        Up,
        Down,
        Left,
        Right,
        PageUp,
        PageDown,
        Home,
        End,
        Backspace,
        Delete,
        Enter,
        Escape,
        WheelUp,
        WheelDown,
    };
    Name name = Name::Char;
    std::string text;  ///< the character's bytes, for Char (a control character as itself)

    bool is(char c) const { return name == Name::Char && text.size() == 1 && text[0] == c; }
};

/// The screen's rows and columns.
struct ScreenSize {
    int rows = 24;
    int columns = 80;
};

/// The terminal of the full-screen view, described by terminfo: the strings
/// that move the cursor, clear, switch to the alternate screen, and that the
/// keys send. Keys are read from /dev/tty, so standard input may be a log.
/// The terminal is given back as it was on every way out: leave(), the
/// destructor, and a crash signal (the handler writes what leave() would).
class Terminal {
public:
    /// Takes the terminal on `out_fd` under the type TERM names; throws TerminalError.
    static std::unique_ptr<Terminal> open(int out_fd);
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    /// Raw keys, the alternate screen, keypad keys, the cursor hidden, the mouse wheel on.
    void enter();
    /// Everything enter() changed, changed back; nothing when not entered.
    void leave();
    bool entered() const { return entered_; }

    ScreenSize size() const;
    /// The descriptor keys are read from: poll it for POLLIN.
    int key_fd() const { return keys_.get(); }
    /// The keys read now (waits at most briefly for the rest of a sequence).
    std::vector<Key> read_keys();

    /// The string that moves the cursor to `row`, `column` (from 0).
    std::string move_to(int row, int column) const;
    std::string_view clear_to_line_end() const { return clear_line_; }
    std::string_view clear_screen() const { return clear_screen_; }
    std::string_view reverse() const { return reverse_; }
    std::string_view bold() const { return bold_; }
    std::string_view normal() const { return normal_; }
    int colors() const { return colors_; }
    /// Writes all of `text` to the terminal.
    void write(std::string_view text) const;

private:
    Terminal(int out_fd, UniqueFd keys);
    /// Decodes the pending bytes into keys; a sequence cut short stays pending unless `flush`.
    void decode(std::vector<Key>& keys, bool flush);

    int out_fd_;
    UniqueFd keys_;
    termios saved_{};
    bool entered_ = false;
    std::string enter_;  ///< what enter() writes
    std::string leave_;  ///< what leave() writes
    std::string clear_line_;
    std::string clear_screen_;
    std::string reverse_;
    std::string bold_;
    std::string normal_;
    std::string cursor_address_;
    std::string mouse_prefix_;  ///< what a mouse event starts with; empty: no mouse
    bool mouse_sgr_ = false;    ///< mouse events in the SGR form ("<b;x;yM")
    int colors_ = 0;
    std::vector<std::pair<std::string, Key::Name>> key_strings_;
    std::string pending_;
};

}  // namespace droidtail
