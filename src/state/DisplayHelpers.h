#pragma once
// Short texts shared by the views and the sync notification.

#include "Records.h"

#include <QDate>
#include <QString>
#include <QTimeZone>

#include <cstdint>
#include <optional>

namespace tavro {

// The number a translation's plural forms are chosen by (Qt takes an int;
// negative means no plural forms). Counts beyond int pick the "many" form.
int pluralCount(std::int64_t count);

// "3 photos and 2 videos", "0 photos", "4 videos".
QString countText(std::int64_t photos, std::int64_t videos);
// Decimal byte count like a file size, then "/s": "12.3 MB/s".
QString speedText(double bytesPerSecond);
// "Never", "Just now", or a relative date in words ("5 minutes ago").
QString relativeText(std::optional<Date> date, Date now = Clock::now());
// A decimal byte count as file sizes are shown: "Zero KB", "532 bytes", "12.3 MB".
QString byteCountText(std::int64_t bytes);

// The formats below follow the user's locale (QLocale(), set by the app or a test).

// A whole number with the locale's grouping separators: "1,234".
QString integerText(std::int64_t value);
// The calendar day a date falls on in the zone.
QDate dayOf(Date date, const QTimeZone& zone);
// The time of day in the locale's short style: "9:05 PM".
QString shortTimeText(Date date, const QTimeZone& zone);
// The locale's long date without the weekday: "January 31, 2026".
QString longDateText(QDate day);
// Abbreviated month name, day and year: "Jan 31, 2026".
QString abbreviatedDateText(Date date, const QTimeZone& zone);
// Whole hours, minutes and seconds with the zero units left out: "1h 3s";
// "0s" under a second.
QString durationText(double seconds);
// A fraction as a whole percentage, ties to even: 0.125 is "12%".
QString percentText(double fraction);

} // namespace tavro
