/*
 * Pins the exact text the display helpers give for counts, sizes, speeds, ages, dates, durations
 * and percentages, mostly from tables of inputs and expected strings. The DisplayFormats tests
 * depend on the locale, so each puts a LocaleScope in place, which swaps Qt's process-wide default
 * and restores it when the scope ends. Their dates come from utc() and the zone is passed in, so
 * the machine's own zone plays no part.
 */
#include "state/DisplayHelpers.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>

#include <cmath>
#include <limits>

using namespace tavro;
using namespace std::chrono;

TEST(DisplayHelpers, CountText)
{
    // A kind with no items is dropped from the text; when both counts are zero, the photos alone
    // are named.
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
    // Units step by 1000, not 1024. KB are rounded to whole numbers, MB show up to one decimal and
    // GB up to two, with trailing zeros dropped. Rounding can carry into the next unit: 999'999
    // bytes would be 1000 KB and reads "1 MB".
    const Case cases[] = {{0, "Zero KB"},        {1, "1 byte"},     {532, "532 bytes"},
                          {1000, "1 KB"},        {1499, "1 KB"},    {12'300'000, "12.3 MB"},
                          {12'000'000, "12 MB"}, {999'999, "1 MB"}, {1'234'567'890, "1.23 GB"}};
    for (const auto& c : cases)
        EXPECT_EQ(byteCountText(c.bytes), c.text) << c.bytes;
}

TEST(DisplayHelpers, SpeedText)
{
    EXPECT_EQ(speedText(0), "Zero KB/s");
    EXPECT_EQ(speedText(1999.9), "2 KB/s"); // 1999 bytes
    EXPECT_EQ(speedText(12'300'000), "12.3 MB/s");
    // Infinity, NaN and 1e30 do not fit a 64-bit integer, and converting such a double to one is
    // undefined in C++, so they must come out as zero.
    EXPECT_EQ(speedText(std::numeric_limits<double>::infinity()), "Zero KB/s");
    EXPECT_EQ(speedText(std::nan("")), "Zero KB/s");
    EXPECT_EQ(speedText(1e30), "Zero KB/s");
}

TEST(DisplayHelpers, RelativeText)
{
    // The clock is read once and passed in, so ages are exact: 59s and 60s sit on either side of
    // the first boundary.
    const Date now = system_clock::now();
    struct Case {
        std::optional<Date> date;
        const char* text;
    };
    const Case cases[] = {
        {std::nullopt, "Never"},        {now - 59s, "Just now"},       {now + 1h, "Just now"},
        {now - 60s, "1 minute ago"},    {now - 5min, "5 minutes ago"}, {now - 2h, "2 hours ago"},
        {now - 25h, "yesterday"},       {now - 72h, "3 days ago"},     {now - 24h * 8, "last week"},
        {now - 24h * 400, "last year"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(relativeText(c.date, now), c.text);
}

namespace {

// Sets the app's locale for one test and puts the old one back.
class LocaleScope {
public:
    explicit LocaleScope(const char* name) { QLocale::setDefault(QLocale(QString::fromLatin1(name))); }
    ~LocaleScope() { QLocale::setDefault(old_); }

private:
    // Initialised before the constructor body runs, and a default-constructed QLocale copies the
    // current default, so this holds the old locale by the time setDefault replaces it.
    QLocale old_;
};

Date utc(int y, int mo, int d, int h, int mi)
{
    return Date(milliseconds(QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone::utc()).toMSecsSinceEpoch()));
}

} // namespace

TEST(DisplayFormats, NumbersDatesAndTimesFollowTheLocale)
{
    const Date date = utc(2026, 1, 31, 21, 5);
    const QTimeZone berlin("Europe/Berlin");
    struct Case {
        const char* locale;
        const char* integer;
        const char* time;
        const char* longDate;
        const char* abbreviated;
    };
    const Case cases[] = {
        {"en_US", "1,234,567", "9:05 PM", "January 31, 2026", "Jan 31, 2026"},
        {"de_DE", "1.234.567", "21:05", "31. Januar 2026", "31. Jan. 2026"},
        {"fr_FR", "1\u202f234\u202f567", "21:05", "31 janvier 2026", "31 janv. 2026"},
        {"ja_JP", "1,234,567", "21:05", "2026\u5e741\u670831\u65e5", "2026\u5e741\u670831\u65e5"},
        {"C", "1234567", "21:05", "31 January 2026", "31 Jan 2026"}, // its short time has seconds
    };
    for (const auto& c : cases) {
        LocaleScope scope(c.locale);
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(integerText(1'234'567), QString::fromUtf8(c.integer));
        EXPECT_EQ(shortTimeText(date, QTimeZone::utc()), QString::fromUtf8(c.time));
        EXPECT_EQ(longDateText(QDate(2026, 1, 31)), QString::fromUtf8(c.longDate));
        EXPECT_EQ(abbreviatedDateText(date, QTimeZone::utc()), QString::fromUtf8(c.abbreviated));
    }
    // The zone decides the time and the day: 21:05 UTC is 22:05 in Berlin,
    // 23:30 UTC is already the next day there.
    LocaleScope scope("de_DE");
    EXPECT_EQ(shortTimeText(date, berlin), "22:05");
    EXPECT_EQ(dayOf(utc(2026, 1, 31, 23, 30), berlin), QDate(2026, 2, 1));
    EXPECT_EQ(dayOf(utc(2026, 1, 31, 23, 30), QTimeZone::utc()), QDate(2026, 1, 31));
    // A double would round this value to 2^63, ending in 808, so the grouping has to work on the
    // integer itself.
    EXPECT_EQ(integerText(std::numeric_limits<std::int64_t>::max()), "9.223.372.036.854.775.807");
}

TEST(DisplayFormats, DurationsHideZeroUnits)
{
    LocaleScope scope("en_US");
    struct Case {
        double seconds;
        const char* text;
    };
    // Fractions of a second are cut, not rounded, so 59.99 stays below a minute. Hours are the
    // largest unit and take the locale's grouping: 36'000'000 / 3600 gives "10,000h". Negative,
    // NaN and infinite input count as zero.
    const Case cases[] = {
        {3723, "1h 2m 3s"},
        {3603, "1h 3s"},
        {3600, "1h"},
        {62.9, "1m 2s"},
        {59.99, "59s"},
        {0.001, "0s"},
        {0, "0s"},
        {-5, "0s"},
        {90'000, "25h"},
        {36'000'000, "10,000h"},
        {std::nan(""), "0s"},
        {std::numeric_limits<double>::infinity(), "0s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(durationText(c.seconds), c.text) << c.seconds;
}

TEST(DisplayFormats, Percentages)
{
    LocaleScope scope("en_US");
    struct Case {
        double fraction;
        const char* text;
    };
    // 99.9 rounds up to 100, while the exact half 12.5 goes to the even 12.
    const Case cases[] = {{0, "0%"}, {0.5, "50%"}, {0.125, "12%"}, {0.999, "100%"}, {1, "100%"}, {std::nan(""), "0%"}};
    for (const auto& c : cases)
        EXPECT_EQ(percentText(c.fraction), c.text) << c.fraction;
}
