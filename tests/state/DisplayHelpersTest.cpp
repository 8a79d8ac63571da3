#include "state/DisplayHelpers.h"

#include <gtest/gtest.h>

using namespace tavro;
using namespace std::chrono;

TEST(DisplayHelpers, CountText)
{
    EXPECT_EQ(countText(0, 0), "0 photos");
    EXPECT_EQ(countText(1, 0), "1 photos");
    EXPECT_EQ(countText(0, 4), "4 videos");
    EXPECT_EQ(countText(2, 1), "2 photos and 1 videos");
    EXPECT_EQ(countText(-1, 0), "-1 photos");
}

TEST(DisplayHelpers, ByteCountsLikeFileSizes)
{
    struct Case {
        std::int64_t bytes;
        const char* text;
    };
    const Case cases[] = {{0, "Zero KB"}, {1, "1 byte"}, {532, "532 bytes"}, {1000, "1 KB"}, {1499, "1 KB"},
                          {12'300'000, "12.3 MB"}, {12'000'000, "12 MB"}, {999'999, "1 MB"},
                          {1'234'567'890, "1.23 GB"}};
    for (const auto& c : cases)
        EXPECT_EQ(byteCountText(c.bytes), c.text) << c.bytes;
}

TEST(DisplayHelpers, SpeedText)
{
    EXPECT_EQ(speedText(0), "Zero KB/s");
    EXPECT_EQ(speedText(1999.9), "2 KB/s"); // 1999 bytes
    EXPECT_EQ(speedText(12'300'000), "12.3 MB/s");
    EXPECT_EQ(speedText(std::numeric_limits<double>::infinity()), "Zero KB/s");
    EXPECT_EQ(speedText(std::nan("")), "Zero KB/s");
    EXPECT_EQ(speedText(1e30), "Zero KB/s");
}

TEST(DisplayHelpers, RelativeText)
{
    const Date now = system_clock::now();
    struct Case {
        std::optional<Date> date;
        const char* text;
    };
    const Case cases[] = {
        {std::nullopt, "Never"},
        {now - 59s, "Just now"},
        {now + 1h, "Just now"},
        {now - 60s, "1 minute ago"},
        {now - 5min, "5 minutes ago"},
        {now - 2h, "2 hours ago"},
        {now - 25h, "yesterday"},
        {now - 72h, "3 days ago"},
        {now - 24h * 8, "last week"},
        {now - 24h * 400, "last year"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(relativeText(c.date, now), c.text);
}
