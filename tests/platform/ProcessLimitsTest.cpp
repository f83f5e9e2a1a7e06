/*
 * Lowers the open file limit in a forked child, raises it again with raiseOpenFileLimit and sends
 * the outcome back through a pipe.
 */
#include "platform/linux/ProcessLimits.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

TEST(ProcessLimits, TheOpenFileLimitIsRaisedToTheHardLimit)
{
    // In a child, so that this process keeps its own limit.
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        rlimit files{};
        ::getrlimit(RLIMIT_NOFILE, &files);
        // The soft limit may not exceed the hard one, hence the minimum.
        files.rlim_cur = std::min<rlim_t>(256, files.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &files);
        long long results[3] = {vesper::platform::raiseOpenFileLimit(), 0, 0};
        ::getrlimit(RLIMIT_NOFILE, &files);
        results[1] = (long long)files.rlim_cur;
        results[2] = (long long)files.rlim_max;
        (void)::write(channel[1], results, sizeof(results));
        ::_exit(0);
    }
    ::close(channel[1]);
    long long results[3] = {};
    // Blocks until the child has written. With the parent's write end closed, a child that dies
    // early gives end of file instead of a hang.
    EXPECT_EQ(::read(channel[0], results, sizeof(results)), ssize_t(sizeof(results)));
    ::waitpid(child, nullptr, 0);
    ::close(channel[0]);
    // Soft limit equals hard limit; below, the returned value equals it too.
    EXPECT_EQ(results[1], results[2]);
    EXPECT_EQ(results[0], results[2]);
}
