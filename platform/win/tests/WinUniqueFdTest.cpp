/*
 * Checks on real pipe ends when UniqueFd closes its descriptor and when it must leave it open,
 * asking the kernel through IsOpen after the steps that matter.
 */
#include "FolvaneTest.h"

#include "WinUniqueFd.h"

#include <fcntl.h>
#include <unistd.h>

using namespace win;

namespace {

// F_GETFD fails on a closed number and changes nothing on an open one.
bool IsOpen(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1;
}

} // namespace

TEST(WinUniqueFd, ClosesOnDestructionResetAndMoveAssignOnly)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    {
        UniqueFd a(fds[0]);
        UniqueFd b(std::move(a));
        EXPECT_FALSE(a.valid());
        EXPECT_EQ(b.get(), fds[0]);
        EXPECT_TRUE(IsOpen(fds[0]));

        UniqueFd c(fds[1]);
        c = std::move(b); // c's pipe end goes, b's comes over
        EXPECT_FALSE(IsOpen(fds[1]));
        EXPECT_TRUE(IsOpen(fds[0]));
        EXPECT_EQ(c.get(), fds[0]);
        // Moving onto itself must not close the descriptor it keeps.
        c = std::move(c);
        EXPECT_TRUE(IsOpen(fds[0]));
    }
    EXPECT_FALSE(IsOpen(fds[0]));
}

TEST(WinUniqueFd, ReleaseKeepsTheDescriptorOpenAndCloseReportsIt)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    UniqueFd a(fds[0]);
    const int taken = a.release();
    EXPECT_FALSE(a);
    // a is empty after release, so this reset has nothing to close.
    a.reset();
    EXPECT_TRUE(IsOpen(taken));

    a.reset(taken);
    a.reset(fds[1]);
    EXPECT_FALSE(IsOpen(taken));
    EXPECT_TRUE(a.close());
    EXPECT_FALSE(IsOpen(fds[1]));
    EXPECT_TRUE(a.close()); // nothing held
}
