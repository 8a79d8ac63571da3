/*
 * Turns raw values (byte counts, item counts, speeds, dates, durations, fractions) into short text
 * for the user. Words come from the "Display" translation context, and number and date forms from
 * the default QLocale, looked up anew on each call. The functions build on one another: a speed is
 * a byte count with a suffix, and both date texts start from the same locale format with its
 * weekday cut out. Apart from regular expressions built once, nothing is kept between calls.
 * Values that would break a conversion to an integer are clamped or shown as zero.
 */
#include "DisplayHelpers.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavro {
namespace {

// The default n of -1 means the text has no plural form to choose; callers with a count pass it
// through pluralCount, which never yields a negative.
QString tr(const char* text, int n = -1) { return QCoreApplication::translate("Display", text, nullptr, n); }

QString decimal(double value, int maxFractionDigits)
{
    QString s = QLocale().toString(value, 'f', maxFractionDigits);
    // File sizes drop a zero fraction: "12 MB", not "12.0 MB".
    const QString point = QLocale().decimalPoint();
    // Without the check for a decimal point, trimming zeros would turn "500" into "5". With it,
    // "12.0" becomes "12." and then "12", and "1.50" becomes "1.5".
    if (maxFractionDigits > 0 && s.contains(point)) {
        while (s.endsWith('0'))
            s.chop(1);
        if (s.endsWith(point))
            s.chop(point.size());
    }
    return s;
}

// The long date format of the locale without its weekday.
QString longDateFormat()
{
    QString format = QLocale().dateFormat(QLocale::LongFormat);
    // "dddd, MMMM d, yyyy", "yyyy年M月d日dddd": the weekday and the comma beside it go.
    static const QRegularExpression leading(QStringLiteral("^\\s*d{3,4}[,\u060c]?\\s*"));
    static const QRegularExpression other(QStringLiteral("[,\u060c]?\\s*d{3,4}"));
    // The leading pattern must run first, since it takes the comma after the weekday. The other
    // pattern takes only a comma before it, and would leave ", MMMM d, yyyy". A lone "d", the day
    // of the month, matches neither.
    format.remove(leading);
    format.remove(other);
    return format.trimmed();
}

QDateTime inZone(Date date, const QTimeZone& zone)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms, zone);
}

} // namespace

QString byteCountText(std::int64_t bytes)
{
    if (bytes == 0)
        return tr("Zero KB");
    const double b = static_cast<double>(bytes);
    const double mag = std::fabs(b);
    // The unit is chosen by magnitude while the sign stays in the printed value, so -1 gives "-1
    // byte".
    if (mag < 1000)
        return mag == 1 ? tr("%1 byte").arg(bytes) : tr("%1 bytes").arg(bytes);
    struct Unit {
        double size;
        const char* name;
        int digits;
    };
    static const Unit units[] = {{1e3, "KB", 0}, {1e6, "MB", 1}, {1e9, "GB", 2}, {1e12, "TB", 2}, {1e15, "PB", 2}};
    const Unit* u = &units[0];
    for (const auto& unit : units)
        if (mag >= unit.size)
            u = &unit;
    double value = b / u->size;
    // Rounding may carry into the next unit: 999,999 bytes is "1 MB".
    const double scale = std::pow(10.0, u->digits);
    // 999,999 / 1000 is 999.999, which rounds to 1000 at no decimals, so the value is divided
    // again by 1e6. 999,499 stays "999 KB". PB has no unit above it and may show 1000 or more.
    if (std::round(std::fabs(value) * scale) / scale >= 1000 && u != &units[4]) {
        ++u;
        value = b / u->size;
    }
    return tr("%1 %2").arg(decimal(value, u->digits), QString::fromLatin1(u->name));
}

// Qt takes the plural number as an int. Clamping keeps a huge count from wrapping; it affects only
// the choice of form, not the number shown.
int pluralCount(std::int64_t count)
{
    return static_cast<int>(std::clamp<std::int64_t>(count, 0, std::numeric_limits<int>::max()));
}

QString countText(std::int64_t photos, std::int64_t videos)
{
    // The table's plural forms keep "%lld": the full 64-bit count goes in here.
    const QString p = tr("%lld photos", pluralCount(photos)).replace("%lld", QString::number(photos));
    const QString v = tr("%lld videos", pluralCount(videos)).replace("%lld", QString::number(videos));
    if (photos >= 1 && videos >= 1) {
        QString joined = tr("%@ and %@");
        const int first = joined.indexOf("%@");
        joined.replace(first, 2, p);
        // The search resumes after the inserted photo text, so only the template's own second
        // placeholder is filled.
        const int second = joined.indexOf("%@", first + p.size());
        if (second >= 0)
            joined.replace(second, 2, v);
        return joined;
    }
    // With neither kind present, the photo text stands for zero.
    if (videos < 1)
        return p;
    return v;
}

QString speedText(double bytesPerSecond)
{
    std::int64_t n = 0;
    // Truncate toward zero; anything not representable shows as zero.
    if (std::isfinite(bytesPerSecond) && bytesPerSecond > -9.2e18 && bytesPerSecond < 9.2e18)
        n = static_cast<std::int64_t>(bytesPerSecond);
    return tr("%@/s").replace("%@", byteCountText(n));
}

QString relativeText(std::optional<Date> date, Date now)
{
    if (!date)
        return tr("Never");
    // A date in the future gives a negative age and so reads "Just now".
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - *date).count();
    if (age < 60)
        return tr("Just now");
    const long long minutes = age / 60, hours = age / 3600, days = age / 86400;
    if (minutes < 60)
        return minutes == 1 ? tr("1 minute ago") : tr("%1 minutes ago").arg(minutes);
    if (hours < 24)
        return hours == 1 ? tr("1 hour ago") : tr("%1 hours ago").arg(hours);
    if (days < 7)
        return days == 1 ? tr("yesterday") : tr("%1 days ago").arg(days);
    // Divisions round down: 13 days is still "last week", 59 days "last month".
    if (days < 30) {
        const long long weeks = days / 7;
        return weeks == 1 ? tr("last week") : tr("%1 weeks ago").arg(weeks);
    }
    if (days < 365) {
        const long long months = days / 30;
        return months == 1 ? tr("last month") : tr("%1 months ago").arg(months);
    }
    const long long years = days / 365;
    return years == 1 ? tr("last year") : tr("%1 years ago").arg(years);
}

QString integerText(std::int64_t value) { return QLocale().toString(static_cast<qlonglong>(value)); }

QDate dayOf(Date date, const QTimeZone& zone) { return inZone(date, zone).date(); }

QString shortTimeText(Date date, const QTimeZone& zone)
{
    // Hours and minutes only: some locales' short format ("C") carries seconds.
    QString format = QLocale().timeFormat(QLocale::ShortFormat);
    static const QRegularExpression seconds(QStringLiteral("[:.]ss?"));
    format.remove(seconds);
    return QLocale().toString(inZone(date, zone).time(), format);
}

QString longDateText(QDate day) { return QLocale().toString(day, longDateFormat()); }

QString abbreviatedDateText(Date date, const QTimeZone& zone)
{
    QString format = longDateFormat();
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return QLocale().toString(inZone(date, zone).date(), format);
}

QString durationText(double seconds)
{
    // Out-of-range values show as nothing elapsed rather than overflow.
    const long long total =
        std::isfinite(seconds) && seconds > 0 && seconds < 9e15 ? static_cast<long long>(seconds) : 0;
    const long long h = total / 3600, m = total / 60 % 60, s = total % 60;
    QStringList parts;
    if (h > 0)
        parts << tr("%1h").arg(integerText(h));
    if (m > 0)
        parts << tr("%1m").arg(m);
    // Zero parts are left out, so 3600 gives "1h" and 3725 "1h 2m 5s"; the empty check keeps "0s"
    // for anything under a second.
    if (s > 0 || parts.isEmpty())
        parts << tr("%1s").arg(s);
    return parts.join(QLatin1Char(' '));
}

QString percentText(double fraction)
{
    const double percent = std::isfinite(fraction) ? std::nearbyint(fraction * 100) : 0;
    // The bounds keep the integer cast defined; they don't cap at 100, so 1.5 shows as 150
    // percent.
    const double clamped = std::clamp(percent, -1e15, 1e15);
    return QLocale().toString(static_cast<qlonglong>(clamped)) + QLocale().percent();
}

} // namespace tavro
