// The descriptor limit the app raises at start.

#include "platform/DescriptorLimit.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

using namespace tavro;

TEST(DescriptorLimitTest, SoftLimitIsRaisedToTheHardLimit)
{
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    if (saved.rlim_max < 128)
        GTEST_SKIP() << "hard limit too low to lower the soft one";
    rlimit lowered = saved;
    // The hard limit is at least 128 here, so 64 leaves something to raise.
    lowered.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);

    const std::uint64_t raised = raiseDescriptorLimit();
    const std::uint64_t again = raiseDescriptorLimit(); // already there: nothing to do
    // Read before the saved limits go back. The limit belongs to the whole process, so later tests
    // would otherwise run with whatever this one left behind.
    rlimit after{};
    ::getrlimit(RLIMIT_NOFILE, &after);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(after.rlim_cur, saved.rlim_max);
    EXPECT_EQ(after.rlim_max, saved.rlim_max);
    EXPECT_EQ(raised, static_cast<std::uint64_t>(saved.rlim_max));
    EXPECT_EQ(again, raised);
}
