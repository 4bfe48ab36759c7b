/*
 * Checks how text from outside is made visible and how the last texts of a run are written out.
 * The first part compares strings alone. The second gives the writer real descriptors, a pipe, a
 * full device or a pipe without a reader, then reads back what arrived and compares the returned
 * exit status.
 */
#include "output/status.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <csignal>

#include "utils/unique_fd.h"

namespace droidtail {
namespace {

using namespace std::string_literals;

TEST(VisibleOutsideText, EveryControlShowsAsItsPictureAndLineEndsStay) {
    // A control below 0x20 maps to U+2400 plus its code, so ESC (0x1B) shows as U+241B and CR
    // (0x0D) as U+240D; DEL has its own picture, U+2421. Newline and tab stay. C1 controls and
    // invalid bytes become U+FFFD. The `s` suffix keeps the text after the embedded NUL, which a
    // plain literal would lose.
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"clear\x1b[2J", "clear\u241B[2J"},
        {"title\x1b]0;owned\x07", "title\u241B]0;owned\u2407"},
        {"an open colour \x1b[8m", "an open colour \u241B[8m"},
        {"C1 \u009B31m", "C1 \uFFFD31m"},
        {"not UTF-8 \x9Bm \xFF", "not UTF-8 \uFFFDm \uFFFD"},
        {"NUL \0, DEL \x7F, tab \t"s, "NUL \u2400, DEL \u2421, tab \t"},
        {"two\nlines\r\n", "two\nlines\u240D\n"},
        {"plain text, \u65E5\u672C", "plain text, \u65E5\u672C"},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(visible_outside_text(item.text), item.shown) << item.text;
        // Shown twice (a message built of shown parts, then shown whole) it stays as it was.
        EXPECT_EQ(visible_outside_text(item.shown), item.shown) << item.text;
    }
}

/// Everything the read end of a pipe holds, once its write end is closed.
std::string drained(UniqueFd& read_end) {
    std::string text;
    char buffer[4096];
    // Zero means the end of the pipe, which comes only when no write end is open.
    while (const ssize_t n = ::read(read_end.get(), buffer, sizeof buffer)) {
        if (n < 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

TEST(WriteExitTexts, AnOutputThatTakesNothingIsAWriteErrorButAReaderGoneIsNot) {
    // By default, writing to a pipe without a reader would kill the test process; ignored, the
    // signal becomes an EPIPE error from write.
    std::signal(SIGPIPE, SIG_IGN);
    enum class Out { Pipe, Full, ReaderGone };
    // A write error turns Success into Failure, but leaves a status that already reports an error,
    // such as Usage, as it is.
    const struct {
        Out out;
        ExitStatus status;
        ExitStatus ends_with;
        std::string err;
    } cases[] = {
        {Out::Pipe, ExitStatus::Success, ExitStatus::Success, "on err\n"},
        {Out::Full, ExitStatus::Success, ExitStatus::Failure, "on err\nprog: write error: No space left on device\n"},
        {Out::Full, ExitStatus::Usage, ExitStatus::Usage, "on err\nprog: write error: No space left on device\n"},
        {Out::ReaderGone, ExitStatus::Success, ExitStatus::Success, "on err\n"},
    };
    for (const auto& item : cases) {
        int out[2], err[2];
        ASSERT_EQ(::pipe(out), 0);
        ASSERT_EQ(::pipe(err), 0);
        UniqueFd out_read(out[0]), out_write(out[1]), err_read(err[0]), err_write(err[1]);
        // Declared outside the branch so that the descriptor is still open during the call below.
        UniqueFd full;
        int out_fd = out_write.get();
        if (item.out == Out::Full) {
            // Each write to /dev/full fails with ENOSPC, the source of "No space left on device".
            full = UniqueFd(::open("/dev/full", O_WRONLY | O_CLOEXEC));
            out_fd = full.get();
        } else if (item.out == Out::ReaderGone) {
            out_read.reset();
        }
        EXPECT_EQ(write_exit_texts("on out\n", "on err\n", item.status, "prog", out_fd, err_write.get()),
                  item.ends_with);
        // Both write ends must be closed before draining, or the read would wait forever.
        out_write.reset();
        err_write.reset();
        EXPECT_EQ(drained(err_read), item.err);
        // In the other cases nothing reaches this pipe, or its read end is already closed.
        if (item.out == Out::Pipe) {
            EXPECT_EQ(drained(out_read), "on out\n");
        }
    }
}

}  // namespace
}  // namespace droidtail
