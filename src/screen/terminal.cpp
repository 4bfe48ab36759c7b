/*
 * Drives a terminal in full-screen mode through terminfo strings and termios, and turns the bytes
 * it sends into keys. Opening checks the descriptor and loads the terminal type, then the
 * constructor builds the strings that entering and leaving will write and the table of key
 * sequences. Entering saves the termios settings, makes the terminal raw and copies what is needed
 * to undo it into one process-wide record, which a crash handler reads, so that record describes
 * one entered terminal at a time. Bytes read gather in a pending buffer, and decoding takes whole
 * keys off its front.
 */
#include "screen/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <term.h>
// terminfo names its capabilities as macros; these would take our names.
#undef columns
#undef lines
#undef clear_screen

namespace droidtail {

namespace {

/// A string capability of the terminal type set up, empty when it has none.
std::string capability(const char* name) {
    // tigetstr gives null for an absent capability and -1 cast to a pointer for a name that is not
    // a string capability; neither may be read as text.
    const char* value = tigetstr(const_cast<char*>(name));
    if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
    return value;
}

/// What a crash signal writes to give the terminal back: set while the screen is entered.
struct CrashRestore {
    // A fixed array, so that the handler neither allocates nor touches a std::string; enter() cuts
    // a longer leave string to this size.
    char bytes[512];
    std::size_t size = 0;
    int out_fd = -1;
    int key_fd = -1;
    termios saved{};
};
CrashRestore crash_restore;
// The type a signal handler may portably share with the code it interrupts.
volatile std::sig_atomic_t crash_restore_armed = 0;

// Calls only functions allowed in a signal handler. The flag is cleared first, so a second fault
// on the way does not restore again.
extern "C" void restore_on_crash(int signal) {
    if (crash_restore_armed) {
        crash_restore_armed = 0;
        [[maybe_unused]] const ssize_t written = ::write(crash_restore.out_fd, crash_restore.bytes, crash_restore.size);
        ::tcsetattr(crash_restore.key_fd, TCSANOW, &crash_restore.saved);
    }
    // The handler was reset as it ran: the signal now does what it always does.
    std::raise(signal);
}

void install_crash_restore() {
    struct sigaction action {};
    action.sa_handler = restore_on_crash;
    // SA_RESETHAND puts the default action back before the handler runs, and SA_NODEFER leaves the
    // signal unblocked, so the raise inside the handler ends the process at once instead of
    // re-entering it.
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::sigaction(signal, &action, nullptr);
}

/// The length of the UTF-8 character that `lead` starts.
std::size_t utf8_length(unsigned char lead) {
    // Stray continuation bytes (0x80 to 0xBF) also count as one, so decoding moves on past
    // malformed input.
    if (lead < 0xC0) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

}  // namespace

std::unique_ptr<Terminal> Terminal::open(int out_fd) {
    if (::isatty(out_fd) != 1) throw TerminalError("standard output is not a terminal");
    // Non-blocking, so that read_keys() can read until nothing is left; a separate open keeps that
    // flag off standard input.
    const int keys = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (keys < 0) throw TerminalError(std::string("cannot open the terminal for keys: ") + std::strerror(errno));
    UniqueFd owned(keys);
    int error = 0;
    // With an error pointer given, setupterm returns its failure instead of printing a message and
    // exiting.
    if (setupterm(nullptr, out_fd, &error) != 0) {
        throw TerminalError("the terminal type in TERM is not known to terminfo (or TERM is not set)");
    }
    return std::unique_ptr<Terminal>(new Terminal(out_fd, std::move(owned)));
}

Terminal::Terminal(int out_fd, UniqueFd keys) : out_fd_(out_fd), keys_(std::move(keys)) {
    cursor_address_ = capability("cup");
    clear_line_ = capability("el");
    clear_screen_ = capability("clear");
    // Only these two are required; the other capabilities may be empty and then add nothing to the
    // strings built below.
    if (cursor_address_.empty() || clear_line_.empty()) {
        throw TerminalError("the terminal type in TERM cannot move the cursor or clear a line");
    }
    reverse_ = capability("rev");
    bold_ = capability("bold");
    normal_ = capability("sgr0");
    // tigetnum answers with a negative number when the capability is missing, which becomes 0
    // colours.
    colors_ = std::max(tigetnum(const_cast<char*>("colors")), 0);
    // The mouse wheel, where the terminal type says how to ask for it.
    const std::string mouse_mode = capability("XM");
    mouse_prefix_ = mouse_mode.empty() ? std::string() : capability("kmous");
    mouse_sgr_ = mouse_prefix_.ends_with('<');
    enter_ = capability("smcup") + capability("smkx") + capability("civis") + clear_screen_;
    leave_ = normal_;
    if (!mouse_prefix_.empty()) {
        // XM takes a parameter: 1 turns mouse reports on, 0 turns them off.
        enter_ += tiparm(mouse_mode.c_str(), 1);
        leave_ += tiparm(mouse_mode.c_str(), 0);
    }
    leave_ += capability("cnorm") + capability("rmkx") + capability("rmcup");
    const std::pair<const char*, Key::Name> names[] = {
        {"kcuu1", Key::Name::Up},      {"kcud1", Key::Name::Down}, {"kcub1", Key::Name::Left},
        {"kcuf1", Key::Name::Right},   {"kpp", Key::Name::PageUp}, {"knp", Key::Name::PageDown},
        {"khome", Key::Name::Home},    {"kend", Key::Name::End},   {"kdch1", Key::Name::Delete},
        {"kbs", Key::Name::Backspace}, {"kent", Key::Name::Enter},
    };
    for (const auto& [name, key] : names) {
        std::string sequence = capability(name);
        // An empty sequence would match any input and consume nothing, so decode() would never
        // finish.
        if (!sequence.empty()) key_strings_.emplace_back(std::move(sequence), key);
    }
    // Longest first, so that a sequence is never read as its own prefix.
    std::stable_sort(key_strings_.begin(), key_strings_.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    install_crash_restore();
}

Terminal::~Terminal() { leave(); }

void Terminal::enter() {
    if (entered_) return;
    if (::tcgetattr(keys_.get(), &saved_) != 0) throw TerminalError("cannot read the terminal's settings");
    termios raw = saved_;
    // Keys one by one, unechoed; Ctrl-C, Ctrl-Z and Ctrl-S come as keys the view reads.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    // Without ICRNL the Enter key arrives as a carriage return, which decode() accepts as well as
    // a line feed.
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(keys_.get(), TCSANOW, &raw) != 0) throw TerminalError("cannot set the terminal's settings");
    // The record is filled before the flag is set, and the flag is set before the screen is
    // switched, so a crash during the write of enter_ already restores.
    crash_restore.size = std::min(leave_.size(), sizeof crash_restore.bytes);
    std::memcpy(crash_restore.bytes, leave_.data(), crash_restore.size);
    crash_restore.out_fd = out_fd_;
    crash_restore.key_fd = keys_.get();
    crash_restore.saved = saved_;
    crash_restore_armed = 1;
    entered_ = true;
    write(enter_);
}

void Terminal::leave() {
    if (!entered_) return;
    // Cleared first, so the destructor does nothing after an explicit leave().
    entered_ = false;
    crash_restore_armed = 0;
    write(leave_);
    ::tcsetattr(keys_.get(), TCSANOW, &saved_);
}

ScreenSize Terminal::size() const {
    winsize window{};
    ScreenSize size;
    // A failed call or a zero size leaves the defaults of ScreenSize, 24 by 80.
    if (::ioctl(out_fd_, TIOCGWINSZ, &window) == 0 && window.ws_row > 0 && window.ws_col > 0) {
        size.rows = window.ws_row;
        size.columns = window.ws_col;
    }
    return size;
}

std::string Terminal::move_to(int row, int column) const { return tiparm(cursor_address_.c_str(), row, column); }

void Terminal::write(std::string_view text) const {
    while (!text.empty()) {
        const ssize_t n = ::write(out_fd_, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        // A full non-blocking descriptor: wait up to 100 ms for room, then try again with the text
        // still unwritten.
        if (n < 0 && errno == EAGAIN) {
            pollfd out{out_fd_, POLLOUT, 0};
            ::poll(&out, 1, 100);
            continue;
        }
        if (n <= 0) return;  // a terminal gone away: nothing left to draw on
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Decodes in two passes. An Esc that could begin a known sequence stays pending after the first;
// if more bytes come within 30 ms they complete it, otherwise the second pass flushes it as
// Escape.
std::vector<Key> Terminal::read_keys() {
    std::vector<Key> keys;
    const auto read_available = [this] {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(keys_.get(), buffer, sizeof buffer);
            if (n > 0) {
                pending_.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // Ends on nothing to read (0 or EAGAIN) and on other errors alike.
            return;
        }
    };
    read_available();
    decode(keys, false);
    if (!pending_.empty()) {
        // The rest of a sequence comes at once; a lone Esc does not.
        pollfd in{keys_.get(), POLLIN, 0};
        ::poll(&in, 1, 30);
        read_available();
        decode(keys, true);
    }
    return keys;
}

// Each turn of the loop consumes at least one byte or stops to wait for more. With `flush` it
// never waits, so the pending buffer ends up empty.
void Terminal::decode(std::vector<Key>& keys, bool flush) {
    std::string_view rest = pending_;
    const auto is_prefix_of_sequence = [this](std::string_view bytes) {
        if (!mouse_prefix_.empty() && mouse_prefix_.starts_with(bytes)) return true;
        return std::any_of(key_strings_.begin(), key_strings_.end(), [&](const auto& entry) {
            return entry.first.size() > bytes.size() && entry.first.starts_with(bytes);
        });
    };
    while (!rest.empty()) {
        if (!mouse_prefix_.empty() && rest.starts_with(mouse_prefix_)) {
            std::string_view event = rest.substr(mouse_prefix_.size());
            int button = -1;
            std::size_t used = 0;
            if (mouse_sgr_) {
                // For "64;10;5M" after the prefix, the end is at 7, atoi stops at the first
                // semicolon and gives 64, a wheel up, and 8 bytes are used.
                const std::size_t end = event.find_first_of("Mm");
                if (end == std::string_view::npos) {
                    if (!flush) break;
                    // An event still incomplete at the flush is dropped whole; the button stays -1
                    // and no key is made.
                    used = event.size();
                } else {
                    button = std::atoi(std::string(event.substr(0, end)).c_str());
                    used = end + 1;
                }
            } else if (event.size() >= 3) {
                // The older form sends three bytes, each offset by 32: a first byte of 96 is
                // button 64.
                button = static_cast<unsigned char>(event[0]) - 32;
                used = 3;
            } else {
                if (!flush) break;
                used = event.size();
            }
            // Other buttons are consumed without making a key, so their bytes do not show up as
            // typed characters.
            if (button == 64) keys.push_back({Key::Name::WheelUp, {}});
            if (button == 65) keys.push_back({Key::Name::WheelDown, {}});
            rest.remove_prefix(mouse_prefix_.size() + used);
            continue;
        }
        const auto known = std::find_if(key_strings_.begin(), key_strings_.end(),
                                        [&](const auto& entry) { return rest.starts_with(entry.first); });
        if (known != key_strings_.end()) {
            keys.push_back({known->second, {}});
            rest.remove_prefix(known->first.size());
            continue;
        }
        if (!flush && rest.front() == '\x1b' && is_prefix_of_sequence(rest)) break;
        const unsigned char lead = static_cast<unsigned char>(rest.front());
        if (lead == '\x1b') {
            keys.push_back({Key::Name::Escape, {}});
            rest.remove_prefix(1);
        } else if (lead == '\r' || lead == '\n') {
            keys.push_back({Key::Name::Enter, {}});
            rest.remove_prefix(1);
        } else if (lead == 0x7F || lead == 0x08) {
            keys.push_back({Key::Name::Backspace, {}});
            rest.remove_prefix(1);
        } else {
            const std::size_t length = utf8_length(lead);
            // A character split between reads waits for its remaining bytes: 0xE2 0x82 needs a
            // third. At the flush the two bytes are passed on as they are.
            if (length > rest.size() && !flush) break;
            const std::size_t taken = std::min(length, rest.size());
            keys.push_back({Key::Name::Char, std::string(rest.substr(0, taken))});
            rest.remove_prefix(taken);
        }
    }
    // `rest` is a view into pending_, so the buffer is trimmed only here, after the loop, keeping
    // the undecoded tail for the next call.
    pending_.erase(0, pending_.size() - rest.size());
}

}  // namespace droidtail
