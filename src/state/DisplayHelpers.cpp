#include "DisplayHelpers.h"

#include <QCoreApplication>
#include <QLocale>

#include <cmath>
#include <limits>

namespace tavro {
namespace {

QString tr(const char* text, int n = -1) { return QCoreApplication::translate("Display", text, nullptr, n); }

QString decimal(double value, int maxFractionDigits)
{
    QString s = QLocale().toString(value, 'f', maxFractionDigits);
    // File sizes drop a zero fraction: "12 MB", not "12.0 MB".
    const QString point = QLocale().decimalPoint();
    if (maxFractionDigits > 0 && s.contains(point)) {
        while (s.endsWith('0'))
            s.chop(1);
        if (s.endsWith(point))
            s.chop(point.size());
    }
    return s;
}

} // namespace

QString byteCountText(std::int64_t bytes)
{
    if (bytes == 0)
        return tr("Zero KB");
    const double b = static_cast<double>(bytes);
    const double mag = std::fabs(b);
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
    if (std::round(std::fabs(value) * scale) / scale >= 1000 && u != &units[4]) {
        ++u;
        value = b / u->size;
    }
    return tr("%1 %2").arg(decimal(value, u->digits), QString::fromLatin1(u->name));
}

QString countText(std::int64_t photos, std::int64_t videos)
{
    const QString p = tr("%lld photos").replace("%lld", QString::number(photos));
    const QString v = tr("%lld videos").replace("%lld", QString::number(videos));
    if (photos >= 1 && videos >= 1) {
        QString joined = tr("%@ and %@");
        const int first = joined.indexOf("%@");
        joined.replace(first, 2, p);
        const int second = joined.indexOf("%@", first + p.size());
        if (second >= 0)
            joined.replace(second, 2, v);
        return joined;
    }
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

} // namespace tavro
