// The full-screen view (--interactive) run on a pseudo-terminal whose output
// goes through libvterm, a terminal emulator: the tests read its screen.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_adb.h"
#include "support/run_droidtail.h"

namespace droidtail::testing {
namespace {

using namespace std::chrono_literals;

// The session most tests replay. Their expected texts and counts come from it (58 records, 5 of
// them at level E, the last one at 10:00:58.058), so a change to the file changes the expectations
// below.
const std::string SESSION = std::string(DROIDTAIL_TEST_DATA) + "/screen/session.threadtime.log";

/// The binary on a pseudo-terminal of `rows` by `columns`, its output drawn by libvterm.
class Screen {
public:
    // The emulator is complete before the fork, so nothing the child writes can be missed. A
    // `stdin_path` replaces only the child's standard input; its output stays on the
    // pseudo-terminal. `env` is taken by value because two entries are set here.
    Screen(const std::vector<std::string>& args, int rows, int columns, const std::string& stdin_path = "",
           EnvChanges env = {})
        : rows_(rows), columns_(columns) {
        vt_ = vterm_new(rows, columns);
        vterm_set_utf8(vt_, 1);
        // libvterm keeps `this` for the callback, so the object must stay at the address it was
        // built at.
        vterm_output_set_callback(vt_, &Screen::keyboard_output, this);
        screen_ = vterm_obtain_screen(vt_);
        // Without this libvterm ignores a switch to the alternate screen, and the view would draw
        // over the text that expect_given_back() looks for.
        vterm_screen_enable_altscreen(screen_, 1);
        // A hard reset clears the screen, so it has to come before the text fed below.
        vterm_screen_reset(screen_, 1);
        // What the terminal showed before the run.
        feed("before the run\r\n");
        // Handed to forkpty, so the program finds the right size from its very first query instead
        // of having to be resized.
        winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
        std::vector<std::string> argv_texts{DROIDTAIL_BINARY};
        argv_texts.insert(argv_texts.end(), args.begin(), args.end());
        env["TERM"] = "xterm-256color";
        env["NO_COLOR"] = std::nullopt;
        std::vector<std::string> env_texts = child_environment(env);
        // The child gets the other end of the terminal as its standard streams and its controlling
        // terminal. The null termios leaves the kernel's default settings, which have line editing
        // and echo on.
        pid_ = forkpty(&master_, nullptr, nullptr, &size);
        // Only the child runs this branch. The arrays from pointers() are temporaries that live
        // until the execve call ends. If execve fails, _exit leaves at once, without running the
        // exit handlers and buffer flushes copied from the test process.
        if (pid_ == 0) {
            if (!stdin_path.empty()) {
                const int in = ::open(stdin_path.c_str(), O_RDONLY);
                ::dup2(in, STDIN_FILENO);
                ::close(in);
            }
            ::execve(DROIDTAIL_BINARY, pointers(argv_texts).data(), pointers(env_texts).data());
            ::_exit(127);
        }
        ::fcntl(master_, F_SETFL, O_NONBLOCK);
    }
    ~Screen() {
        // Both conditions matter: a pid of -1 would make kill signal every process the user may
        // reach, and a child already reaped by wait_exit() has a pid that may belong to another
        // process by now.
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) ::close(master_);
        vterm_free(vt_);
    }

    /// Pumps the output until `ready` holds; false when 20 s pass first.
    bool wait_for(const std::function<bool()>& ready) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        // The condition is tested before any output is read, so one that already holds returns at
        // once. After typing a key, wait for something that was not yet on the screen, or the test
        // runs ahead of the program.
        while (!ready()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            // 50 ms is the longest wait for output, not a fixed pause: pump() returns as soon as
            // it has drained what arrived.
            pump(50);
        }
        return true;
    }
    // Rows are joined with a newline after their trailing blanks are cut, so a text ending in "\n"
    // matches only at the end of a row: "live record 2\n" does not match "live record 20".
    bool wait_for_text(const std::string& text) {
        return wait_for([&] { return contents().find(text) != std::string::npos; });
    }
    /// Types `bytes`, then waits for the screen to settle on what they changed.
    void type(const std::string& bytes) { write_master(bytes); }
    // libvterm picks the byte sequence by the modes the program has set, as a real terminal does,
    // and sends it through keyboard_output().
    void key(VTermKey key) { vterm_keyboard_key(vt_, key, VTERM_MOD_NONE); }
    /// The mouse wheel turned once, down (towards the user) or up, as the terminal reports it.
    void wheel(bool down) {
        // The position is set first because the button report names the cell the pointer is on.
        // Buttons 4 and 5 are the wheel's up and down, which have no release. libvterm sends
        // nothing unless the program has turned mouse reports on.
        vterm_mouse_move(vt_, 2, 2, VTERM_MOD_NONE);
        vterm_mouse_button(vt_, down ? 5 : 4, true, VTERM_MOD_NONE);
    }
    // The emulator and the kernel each keep a size, and both must change. The ioctl also raises
    // SIGWINCH in the terminal's foreground process group. rows_ and columns_ follow because row()
    // and status() go by them.
    void resize(int rows, int columns) {
        rows_ = rows;
        columns_ = columns;
        vterm_set_size(vt_, rows, columns);
        winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
        ::ioctl(master_, TIOCSWINSZ, &size);
    }
    void signal(int number) { ::kill(pid_, number); }
    /// Waits for the exit, drawing all it wrote; the status, -1 on a timeout.
    int wait_exit() {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            // Output has to be read while waiting: a program blocked on a full terminal buffer
            // would never reach its exit.
            pump(20);
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                // The program may have written between the last pump and its exit. This reads that
                // rest, which includes the return to the ordinary screen.
                pump(0);
                return wait_status_to_code(status);
            }
        }
        // exited_ stays false here, so the destructor still kills the child.
        return -1;
    }

    // The text of one row in UTF-8, without trailing blanks, so an unused row is "". Only the
    // first code point of a cell is taken; combining marks are dropped. In a row of ASCII
    // characters a byte offset is also the column.
    std::string row(int index) const {
        std::string text;
        for (int column = 0; column < columns_; ++column) {
            VTermScreenCell cell;
            vterm_screen_get_cell(screen_, VTermPos{index, column}, &cell);
            // A cell never written holds 0. It becomes a space so that the text after it keeps its
            // column.
            if (cell.chars[0] == 0) {
                if (cell.width == 1) text += ' ';
                continue;
            }
            append_utf8(text, cell.chars[0]);
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    }
    std::vector<std::string> rows() const {
        std::vector<std::string> all;
        for (int index = 0; index < rows_; ++index) all.push_back(row(index));
        return all;
    }
    std::string contents() const {
        std::string all;
        for (const auto& text : rows()) all += text + "\n";
        return all;
    }
    std::string status() const { return row(rows_ - 1); }
    /// Whether the cell has the search highlight's yellow background.
    bool highlighted(int index, int column) const {
        VTermScreenCell cell;
        vterm_screen_get_cell(screen_, VTermPos{index, column}, &cell);
        // The type is checked first because the colour is a union: idx means something only for a
        // palette colour. Palette entry 3 is yellow; the same yellow given as RGB would not count.
        return VTERM_COLOR_IS_INDEXED(&cell.bg) && cell.bg.indexed.idx == 3;
    }
    /// The terminal's settings as the program left them.
    termios settings() const {
        // On Linux the master end reports the settings of the pair, and it stays open after the
        // child is gone, so this works after wait_exit() too.
        termios now{};
        ::tcgetattr(master_, &now);
        return now;
    }

private:
    // Static because libvterm takes a plain function pointer; `user` is the `this` given in the
    // constructor. The bytes have no terminating zero, so the size must be passed on.
    static void keyboard_output(const char* bytes, std::size_t size, void* user) {
        static_cast<Screen*>(user)->write_master(std::string(bytes, size));
    }
    static void append_utf8(std::string& out, uint32_t c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Three bytes carry 4, 6 and 6 bits. The ellipsis U+2026 gives 0xE0|0x2, 0x80|0x00 and
            // 0x80|0x26, which is E2 80 A6, as the expected texts spell it.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    void feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
    // Typed text, encoded keys and libvterm's replies to the program's queries all go out here.
    // The master does not block, so a write may take only part of the bytes, and the loop sends
    // the rest.
    void write_master(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else {
                // The program may itself be stuck writing output and so not reading its input.
                // Draining that output lets it go on and makes room for the next try.
                pump(10);
            }
        }
    }
    // Waits up to `timeout_ms` for the first output, then draws everything that is there.
    // Returning without output is normal; the callers loop.
    void pump(int timeout_ms) {
        pollfd in{master_, POLLIN, 0};
        if (::poll(&in, 1, timeout_ms) <= 0) return;
        char buffer[65536];
        // Reads until the terminal is empty, where a non-blocking read returns -1. On a blocking
        // descriptor the last read would hang. An error once the child has closed its end stops
        // the loop as well.
        for (;;) {
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0) return;
            vterm_input_write(vt_, buffer, static_cast<std::size_t>(n));
        }
    }

    int rows_;
    int columns_;
    VTerm* vt_ = nullptr;
    // Belongs to vt_ and goes with it in vterm_free, so it is not freed on its own.
    VTermScreen* screen_ = nullptr;
    int master_ = -1;
    int pid_ = -1;
    // Set once waitpid has reaped the child; from then on pid_ must not be signalled.
    bool exited_ = false;
};

/// The cells of a row of narrow characters.
std::size_t cells(const std::string& row) {
    // Counts the bytes that do not have the form 10xxxxxx, which in UTF-8 is one per code point:
    // the three bytes of an ellipsis count as 1.
    return static_cast<std::size_t>(std::count_if(row.begin(), row.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

bool ends(const Screen& screen) { return screen.status().find("END") != std::string::npos; }

/// The screen and the terminal's settings as they were before the run.
void expect_given_back(const Screen& screen) {
    // The fed text ended with CR LF, so the program's own first line on the ordinary screen lands
    // on row 1.
    EXPECT_EQ(screen.row(0), "before the run");
    EXPECT_EQ(screen.row(1), "Capturing logcat messages\xE2\x80\xA6");
    const termios settings = screen.settings();
    // Line editing and echo are on in a new pseudo-terminal, and a program reading single keys has
    // to turn them off. Finding both on shows they were put back.
    EXPECT_TRUE(settings.c_lflag & ICANON);
    EXPECT_TRUE(settings.c_lflag & ECHO);
}

// A file that cannot be opened reads as "", so two missing files would compare equal. The save
// test therefore also checks that its file is not empty.
std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

/// The rows of the records: all but the status line.
std::vector<std::string> record_rows(const Screen& screen) {
    auto rows = screen.rows();
    rows.pop_back();
    return rows;
}

TEST(ScreenE2E, FollowsTheEndAndQuitsToTheScreenItFound) {
    Screen screen({"--interactive", "-a", "-f", SESSION}, 20, 100);
    ASSERT_TRUE(screen.wait_for([&] { return ends(screen); })) << screen.contents();
    // The end followed: the last record on the last row above the status line.
    EXPECT_NE(screen.row(18).find("After the crash 9"), std::string::npos) << screen.contents();
    EXPECT_TRUE(screen.status().starts_with(" session.threadtime.log \xE2\x94\x82 END")) << screen.status();
    // The literal is split because a hex escape takes every hex digit that follows: in one piece,
    // \x93 would swallow the 58. The same split is needed wherever digits follow the dash.
    EXPECT_NE(screen.status().find("41\xE2\x80\x93"
                                   "58/58"),
              std::string::npos)
        << screen.status();
    EXPECT_NE(screen.status().find("E 5 F 0"), std::string::npos) << screen.status();
    screen.type("q");
    EXPECT_EQ(screen.wait_exit(), 0);
    // The screen as it was, and the terminal's settings too.
    expect_given_back(screen);
    // Quitting may leave nothing below the two lines checked above.
    EXPECT_EQ(screen.row(2), "");
}

TEST(ScreenE2E, FirstRecordSearchHighlightsNextAndTheScrollKeys) {
    Screen screen({"--interactive", "-a", "-f", SESSION}, 12, 100);
    ASSERT_TRUE(screen.wait_for([&] { return ends(screen); }));
    screen.type("g");
    // The blank after the number keeps a longer number that starts with the same digit from
    // matching.
    ASSERT_TRUE(screen.wait_for([&] { return screen.row(0).find("Loaded note 0 ") != std::string::npos; }))
        << screen.contents();
    EXPECT_NE(screen.status().find("PAUSED"), std::string::npos);
    screen.type("/needle\r");
    ASSERT_TRUE(screen.wait_for([&] { return screen.row(0).find("Sync found the needle") != std::string::npos; }))
        << screen.contents();
    // Used as a column below, which holds as long as everything before the match on this row is
    // ASCII.
    const int at = static_cast<int>(screen.row(0).find("needle"));
    EXPECT_TRUE(screen.highlighted(0, at));
    // "needle" has six letters, so at + 5 is its last cell. at - 2 is the end of the word before
    // it and must not be coloured.
    EXPECT_TRUE(screen.highlighted(0, at + 5));
    EXPECT_FALSE(screen.highlighted(0, at - 2));
    screen.type("n");
    ASSERT_TRUE(screen.wait_for([&] { return screen.row(0).find("A second needle") != std::string::npos; }))
        << screen.contents();
    screen.type("N");
    EXPECT_TRUE(screen.wait_for([&] { return screen.row(0).find("Sync found the needle") != std::string::npos; }));
    // The keys' terminfo strings and the wheel scroll too.
    screen.key(VTERM_KEY_DOWN);
    ASSERT_TRUE(screen.wait_for([&] { return screen.row(0).find("Loaded note 6 ") != std::string::npos; }))
        << screen.contents();
    // One turn of the wheel moves three rows, from note 6 to note 9, where the Down key moved one.
    // The turn back must land on note 6 again.
    screen.wheel(true);
    ASSERT_TRUE(screen.wait_for([&] { return screen.row(0).find("Loaded note 9 ") != std::string::npos; }))
        << screen.contents();
    screen.wheel(false);
    ASSERT_TRUE(screen.wait_for([&] { return screen.row(0).find("Loaded note 6 ") != std::string::npos; }))
        << screen.contents();
    screen.key(VTERM_KEY_HOME);
    ASSERT_TRUE(screen.wait_for([&] { return screen.row(0).find("Loaded note 0 ") != std::string::npos; }));
    screen.key(VTERM_KEY_END);
    // A file that has been read to its end has nothing live to follow, so going to the end must
    // show END and not LIVE.
    EXPECT_TRUE(screen.wait_for([&] { return ends(screen) && screen.status().find("LIVE") == std::string::npos; }));
}

TEST(ScreenE2E, RefilterKeepsOnlyErrorsAndAnErrorShowsItsColumn) {
    Screen screen({"--interactive", "-a", "-f", SESSION}, 20, 100);
    ASSERT_TRUE(screen.wait_for([&] { return ends(screen); }));
    screen.type("k");
    ASSERT_TRUE(screen.wait_for([&] { return screen.status().find("PAUSED") != std::string::npos; }));
    screen.type("f");
    ASSERT_TRUE(screen.wait_for([&] { return screen.status().starts_with("query:"); })) << screen.contents();
    // A malformed query must be reported in the status line with its position, leaving the prompt
    // open for the next try.
    screen.type("level:(\r");
    ASSERT_TRUE(screen.wait_for([&] { return screen.status().find("query: at ") != std::string::npos; }))
        << screen.status();
    // Paused on the last records, none of which the new query keeps: the screen ends with the last it keeps.
    screen.type("\x15level:E\r");
    ASSERT_TRUE(screen.wait_for([&] { return screen.status().find("level:E") != std::string::npos; }))
        << screen.contents();
    // Counted because the loop below skips rows without a badge: if the column moved, it would
    // skip them all and check nothing.
    int badges = 0;
    for (const auto& row : record_rows(screen)) {
        // A badge where its column is: not on a crash marker or a continuation row.
        if (row.size() < 23 || row[22] < 'A' || row[22] > 'Z') continue;
        EXPECT_TRUE(row[22] == 'E' || row[22] == 'F') << row;
        ++badges;
    }
    EXPECT_GE(badges, 5) << screen.contents();
    EXPECT_NE(screen.status().find("1\xE2\x80\x93"
                                   "5/5"),
              std::string::npos)
        << screen.status();
}

TEST(ScreenE2E, CrashKeyLandsOnTheCrashMarker) {
    Screen screen({"--interactive", "-a", "-f", SESSION}, 10, 100);
    ASSERT_TRUE(screen.wait_for([&] { return ends(screen); }));
    // g first, so that the search for a crash starts from the first record and not from the end,
    // where the view opens.
    screen.type("gc");
    ASSERT_TRUE(screen.wait_for([&] { return screen.row(1).find("FATAL EXCEPTION: main") != std::string::npos; }))
        << screen.contents();
    // The marker sits above the report's first line.
    EXPECT_NE(screen.row(0), "");
    EXPECT_EQ(screen.row(0).find("Loaded"), std::string::npos) << screen.row(0);
}

TEST(ScreenE2E, ResizeWrapsEverythingAgain) {
    Screen screen({"--interactive", "-a", "-f", SESSION}, 30, 120);
    ASSERT_TRUE(screen.wait_for([&] { return ends(screen); }));
    screen.type("g/Sync failed\r");
    ASSERT_TRUE(screen.wait_for([&] { return screen.row(0).find("Sync failed after 3") != std::string::npos; }));
    // 120 columns: the message takes two rows; 60: five.
    EXPECT_EQ(screen.row(2).find("failed"), std::string::npos);
    screen.resize(30, 60);
    // The corner U+255A marks the last row of the wrapped message. On row 4 it shows that the
    // message now takes five rows, so the program has drawn at the new width.
    ASSERT_TRUE(screen.wait_for([&] { return screen.row(4).find("\xE2\x95\x9A") != std::string::npos; }))
        << screen.contents();
    for (const auto& row : screen.rows()) EXPECT_LE(cells(row), 60u) << row;
    // The record at the top must stay there although the rows it takes have changed.
    EXPECT_NE(screen.row(0).find("Sync failed"), std::string::npos) << screen.contents();
}

TEST(ScreenE2E, CtrlCSignalsAndACrashRestoreTheTerminal) {
    struct Case {
        const char* name;
        int signal;  ///< 0: Ctrl-C typed
        int status;
    };
    // An ordinary stop by signal counts as success, while a crash must still end with the signal's
    // status, 128 + SIGSEGV. The terminal has to be given back in all four cases.
    for (const Case& way : {Case{"Ctrl-C", 0, 0}, Case{"SIGTERM", SIGTERM, 0}, Case{"SIGHUP", SIGHUP, 0},
                            Case{"SIGSEGV", SIGSEGV, 128 + SIGSEGV}}) {
        SCOPED_TRACE(way.name);
        // The log comes on standard input here, not through -f, so the typed Ctrl-C can reach the
        // program only through its terminal.
        Screen screen({"--interactive", "-a"}, 20, 100, SESSION);
        ASSERT_TRUE(screen.wait_for([&] { return ends(screen); })) << screen.contents();
        if (way.signal) {
            screen.signal(way.signal);
        } else {
            screen.type("\x03");
        }
        EXPECT_EQ(screen.wait_exit(), way.status);
        expect_given_back(screen);
    }
}

TEST(ScreenE2E, TimeColumnHelpAndSaveAsTheFileWouldHoldIt) {
    const std::string reference = ::testing::TempDir() + "h39-screen-reference.txt";
    const std::string saved = ::testing::TempDir() + "h39-screen-saved.txt";
    // The reference comes from an ordinary run with the same query. The file saved from the view
    // must equal it byte for byte.
    ASSERT_EQ(run_droidtail({"-a", "-q", "level:E", "-f", SESSION, "-o", reference}).status, 0);
    Screen screen({"--interactive", "-a", "-f", SESSION}, 20, 100);
    ASSERT_TRUE(screen.wait_for([&] { return ends(screen); }));
    // Each t changes the time column: first the time of day with milliseconds, then a form padded
    // with blanks on the left.
    screen.type("t");
    ASSERT_TRUE(screen.wait_for([&] { return screen.row(18).starts_with("10:00:58.058 "); })) << screen.contents();
    screen.type("t");
    ASSERT_TRUE(screen.wait_for([&] { return screen.row(18).starts_with("  "); })) << screen.contents();
    screen.type("h");
    ASSERT_TRUE(screen.wait_for_text("droidtail: the keys")) << screen.contents();
    screen.type("x");
    ASSERT_TRUE(screen.wait_for([&] { return ends(screen); }));
    // One string drives two prompts: f takes the query up to the first Enter, then s takes the
    // path up to the second.
    screen.type("flevel:E\rs" + saved + "\r");
    ASSERT_TRUE(screen.wait_for_text("Saved 5 records")) << screen.contents();
    EXPECT_EQ(read_file(saved), read_file(reference));
    EXPECT_FALSE(read_file(saved).empty());
}

TEST(ScreenE2E, OutputFileGetsEveryLineAsTheStreamingViewWritesIt) {
    const std::string reference = ::testing::TempDir() + "h39-screen-o-reference.txt";
    const std::string written = ::testing::TempDir() + "h39-screen-o.txt";
    // Made without a query, unlike the run below, which has one. Equal files then show that the
    // query narrows only the screen.
    ASSERT_EQ(run_droidtail({"-a", "-f", SESSION, "-o", reference}).status, 0);
    Screen screen({"--interactive", "-a", "-q", "level:E", "-f", SESSION, "-o", written}, 20, 100);
    ASSERT_TRUE(screen.wait_for([&] { return ends(screen); }));
    screen.type("q");
    // The file is compared only after the exit, when everything the program had buffered is
    // written.
    EXPECT_EQ(screen.wait_exit(), 0);
    // The query is the view's: the file keeps every record the session shows.
    EXPECT_EQ(read_file(written), read_file(reference));
}

TEST(ScreenE2E, HistoryKeepsTheNewestAndCountsTheRest) {
    Screen screen({"--interactive", "-a", "--history", "10", "-f", SESSION}, 20, 100);
    ASSERT_TRUE(screen.wait_for([&] { return ends(screen); }));
    // 58 records less the 10 kept leaves 48 dropped. The positions count only the records still
    // held, so they run from 1 to 10.
    EXPECT_NE(screen.status().find("1\xE2\x80\x93"
                                   "10/10 (48 dropped)"),
              std::string::npos)
        << screen.status();
    EXPECT_NE(screen.row(0).find("After the crash 0"), std::string::npos) << screen.contents();
}

TEST(ScreenE2E, LiveRecordsArriveWhilePausedAndAllShowAfterG) {
    FakeAdb fake;
    std::string log;
    for (int i = 0; i < 40; ++i) log += "01-04 10:00:00.000   100   100 I Tag: live record " + std::to_string(i) + "\n";
    fake.out("devices", "List of devices attached\nemulator-5554\tdevice\n")
        .out("ps-A", "USER PID PPID VSZ RSS WCHAN ADDR S NAME\nu0_a1 100 1 1 1 ep 0 S com.example.app\n")
        .out("logcat", log)
        .delay("logcat", 0.05);
    // 50 rows leave 49 above the status line, enough for all 40 records at once, which the search
    // after G relies on.
    Screen screen({"--interactive", "-a"}, 50, 100, "", fake.env());
    ASSERT_TRUE(screen.wait_for_text("live record 2\n")) << screen.contents();
    screen.type("p");
    ASSERT_TRUE(screen.wait_for([&] { return screen.status().find("PAUSED") != std::string::npos; }));
    // Taken only once PAUSED is shown; before that a new record could still move the rows.
    const std::vector<std::string> paused = record_rows(screen);
    // Every record came while the view stood still.
    ASSERT_TRUE(screen.wait_for([&] { return screen.status().find(", END") != std::string::npos; }))
        << screen.contents();
    EXPECT_EQ(record_rows(screen), paused);
    EXPECT_NE(screen.status().find(" new"), std::string::npos) << screen.status();
    EXPECT_EQ(screen.contents().find("live record 39"), std::string::npos);
    screen.type("G");
    ASSERT_TRUE(screen.wait_for_text("live record 39\n")) << screen.contents();
    // Each search starts where the last record was found, so a record that is missing or out of
    // order fails the test.
    std::size_t at = 0;
    for (int i = 0; i < 40; ++i) {
        const std::size_t found = screen.contents().find("live record " + std::to_string(i) + "\n", at);
        ASSERT_NE(found, std::string::npos) << i << "\n" << screen.contents();
        at = found;
    }
    screen.type("q");
    EXPECT_EQ(screen.wait_exit(), 0);
    EXPECT_EQ(screen.row(0), "before the run");
    EXPECT_NE(screen.contents().find("Capturing logcat messages\xE2\x80\xA6\n"), std::string::npos);
    EXPECT_EQ(screen.contents().find("live record"), std::string::npos) << screen.contents();
}

TEST(ScreenE2E, QuitWhileADeviceStreamsWithoutEnd) {
    FakeAdb fake;
    fake.out("devices", "List of devices attached\nemulator-5554\tdevice\n")
        .out("ps-A", "USER PID PPID VSZ RSS WCHAN ADDR S NAME\nu0_a1 100 1 1 1 ep 0 S com.example.app\n")
        .endless("logcat", "01-04 10:00:00.000   100   100 I Tag: without end");
    Screen screen({"--interactive", "-a"}, 20, 100, "", fake.env());
    ASSERT_TRUE(screen.wait_for([&] {
        return screen.status().find("LIVE") != std::string::npos &&
               screen.contents().find("without end") != std::string::npos;
    })) << screen.contents();
    // The fake device never stops sending, so the exit must not wait for the end of its output.
    screen.type("q");
    EXPECT_EQ(screen.wait_exit(), 0);
    EXPECT_EQ(screen.row(0), "before the run");
    EXPECT_EQ(screen.contents().find("without end"), std::string::npos) << screen.contents();
}

TEST(ScreenE2E, RefusedWithoutATerminalOrWithJson) {
    const RunResult piped = run_droidtail({"--interactive", "-a", "-f", SESSION});
    EXPECT_EQ(piped.status, 2);
    EXPECT_NE(piped.err.find("--interactive: standard output is not a terminal"), std::string::npos) << piped.err;
    // Standard output is no terminal in this run either, yet the message about --json must appear.
    // The same goes for the bad --history value below.
    const RunResult json = run_droidtail({"--interactive", "--json", "-a", "-f", SESSION});
    EXPECT_EQ(json.status, 2);
    EXPECT_NE(json.err.find("--interactive: not allowed with argument --json"), std::string::npos) << json.err;
    const RunResult history = run_droidtail({"--interactive", "--history", "0", "-a", "-f", SESSION});
    EXPECT_EQ(history.status, 2);
    EXPECT_NE(history.err.find("--history: expected a positive number of records, got '0'"), std::string::npos)
        << history.err;
}

}  // namespace
}  // namespace droidtail::testing
