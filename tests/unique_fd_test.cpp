/*
 * Moves, releases and resets owners of pipe descriptors, and checks through fcntl() or errno what
 * became of the descriptors themselves.
 */
#include "utils/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <cerrno>
#include <utility>

namespace droidtail {
namespace {

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(UniqueFd, ClosesWhatItHoldsOnceAndGivesUpWhatItReleases) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    {
        UniqueFd read_end(fds[0]);
        UniqueFd moved(std::move(read_end));
        EXPECT_FALSE(read_end);
        EXPECT_EQ(moved.get(), fds[0]);
        UniqueFd write_end(fds[1]);
        moved = std::move(write_end);  // closes the read end
        EXPECT_FALSE(is_open(fds[0]));
        // Gives up ownership, so the end of the block leaves the descriptor open.
        EXPECT_EQ(moved.release(), fds[1]);
    }
    EXPECT_TRUE(is_open(fds[1]));
    ::close(fds[1]);
}

TEST(UniqueFd, ResetReportsAFailingClose) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    UniqueFd read_end(fds[0]);
    EXPECT_EQ(read_end.reset(), 0);
    EXPECT_FALSE(read_end);
    EXPECT_EQ(read_end.reset(), 0);  // nothing held: nothing to close

    // The descriptor is closed behind its owner's back, so reset() meets EBADF: it reports the
    // failure and still lets go.
    UniqueFd stale(fds[1]);
    ::close(fds[1]);
    errno = 0;
    EXPECT_EQ(stale.reset(), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_FALSE(stale);
}

}  // namespace
}  // namespace droidtail
