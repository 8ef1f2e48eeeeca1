/*
 * Checks, in forked children, that open_closed_standard_streams puts each closed standard stream
 * back on the null device, so no later file can take descriptor 0, 1 or 2, and that it leaves an
 * open stream alone. Each child reports through its exit code.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "desktop_shell.h"

namespace brivel::shell {
namespace {

// Exit codes of the child below, one for each way it can go wrong.
enum Outcome { Sound = 0, StreamStillClosed = 10, NotTheNullDevice = 20, FileOnAStream = 30 };

// True only for a character device with the same device number as /dev/null; a failing fstat or
// stat gives false.
bool is_null_device(int fd) {
    struct stat stream {};
    struct stat null {};
    return ::fstat(fd, &stream) == 0 && ::stat("/dev/null", &null) == 0 &&
           S_ISCHR(stream.st_mode) && stream.st_rdev == null.st_rdev;
}

// In a child started as a launcher may start the program: the streams in `closed` are closed
// before the program's first step.
int outcome_with_closed(const std::vector<int>& closed) {
    // The closing runs in a child so the test process keeps its streams; _exit ends the child
    // without running exit handlers or flushing stdio.
    const pid_t child = ::fork();
    if (child == 0) {
        for (const int fd : closed)
            ::close(fd);
        open_closed_standard_streams();
        for (const int fd : closed) {
            // Codes carry the descriptor: stderr still closed exits 12, stdout on another file
            // exits 21.
            if (::fcntl(fd, F_GETFD) == -1)
                ::_exit(StreamStillClosed + fd);
            if (!is_null_device(fd))
                ::_exit(NotTheNullDevice + fd);
        }
        // open takes the lowest free descriptor, so a number above 2 proves no standard slot was
        // free; a failed open (-1) also gives FileOnAStream.
        const int file = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
        ::_exit(file > STDERR_FILENO ? Sound : FileOnAStream);
    }
    int status = -1;
    // Retries only on EINTR; a child ended by a signal yields -1.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(StandardStreams, ClosedOnesAreOpenedOnTheNullDeviceSoNoFileTakesTheirPlace) {
    const std::vector<std::vector<int>> cases = {
        {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO},
        {STDERR_FILENO},
        {STDIN_FILENO, STDERR_FILENO},
        {STDOUT_FILENO},
    };
    for (const auto& closed : cases) {
        SCOPED_TRACE(::testing::PrintToString(closed));
        EXPECT_EQ(outcome_with_closed(closed), Sound);
    }
}

// Runs in the test process itself.
TEST(StandardStreams, OpenOnesAreLeftAsTheyAre) {
    struct stat before {};
    ASSERT_EQ(::fstat(STDOUT_FILENO, &before), 0);
    open_closed_standard_streams();
    struct stat after {};
    ASSERT_EQ(::fstat(STDOUT_FILENO, &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_dev, after.st_dev);
}

}  // namespace
}  // namespace brivel::shell
