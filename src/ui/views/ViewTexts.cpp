/*
 * Turns session, device and history values into the translated texts of the shared views. Each
 * function works from its arguments alone, with the current time handed in where a text depends on
 * it. The history line builds on the speed text, and both rest on syncDuration, so a sync without
 * a start time gets neither speed nor duration.
 */
#include "ViewTexts.h"

#include "state/DisplayHelpers.h"

#include <QCoreApplication>

#include <algorithm>

namespace tavro {
namespace {

// All texts share the translation context "Views". An n of -1 asks for no plural form.
QString tr(const char* text, int n = -1) { return QCoreApplication::translate("Views", text, nullptr, n); }

} // namespace

QString deviceRowSubtitle(const PairedDevice& device, bool isConnected, const LiveSession* live, bool isStandby,
                          Date now)
{
    // The most specific state wins: an upload, then an unfinished plan, then the connection. A
    // plan at 5 of 5 with no upload falls through to the lines below.
    if (live) {
        if (auto upload = live->currentUpload())
            return tr("Receiving %1").arg(QString::fromStdString(upload->name));
        if (live->planCount >= 1 && live->doneCount < live->planCount)
            return tr("%1 of %2 synced").arg(live->doneCount).arg(live->planCount);
    }
    if (isConnected)
        return tr("Connected");
    if (isStandby)
        return tr("On standby \u00b7 last sync %1").arg(relativeText(device.lastSync, now).toLower());
    return tr("Last sync: %1").arg(relativeText(device.lastSync, now));
}

TransferProgressTexts transferProgressTexts(const LiveSession& live)
{
    TransferProgressTexts t;
    if (auto upload = live.currentUpload()) {
        t.hasCurrent = true;
        t.name = QString::fromStdString(upload->name);
        t.sizeText = byteCountText(upload->size);
        t.value = static_cast<double>(upload->received);
        // At least 1, so an empty file gives the bar 0 of 1 and not a range of zero.
        t.total = static_cast<double>(std::max<std::int64_t>(upload->size, 1));
        t.bytesText = tr("%1 of %2").arg(byteCountText(upload->received), byteCountText(upload->size));
        if (const double speed = live.totalBytesPerSecond(); speed > 0)
            t.speedText = speedText(speed);
    }
    // The count is passed twice: once to choose the plural form, once to fill in %1.
    if (live.uploads.size() >= 2)
        t.atOnceText = tr("%1 files at once", pluralCount(static_cast<std::int64_t>(live.uploads.size())))
                           .arg(static_cast<qlonglong>(live.uploads.size()));
    if (live.planCount >= 1)
        t.planText = tr("%1 of %2 files \u00b7 %3 total")
                         .arg(live.doneCount)
                         .arg(live.planCount)
                         .arg(byteCountText(live.planBytes));
    return t;
}

std::optional<double> syncDuration(const HistoryEntry& entry)
{
    if (!entry.startedAt)
        return std::nullopt;
    // The clock may be set back during a sync. An end 5 s before the start gives 0.001 and not -5,
    // which also keeps the division in syncSpeedText above zero.
    return std::max(std::chrono::duration<double>(entry.date - *entry.startedAt).count(), 0.001);
}

QString syncSpeedText(const HistoryEntry& entry)
{
    const auto seconds = syncDuration(entry);
    // 12,000,000 bytes in 4 s are shown as the text for 3,000,000 bytes a second.
    return seconds ? speedText(static_cast<double>(entry.bytes) / *seconds) : QString();
}

QString historyDetailLine(const HistoryEntry& entry)
{
    QStringList parts{QString::fromStdString(entry.deviceName)};
    if (entry.via)
        parts << QString::fromStdString(*entry.via);
    // Speed and duration are added together or not at all, so the line never has an empty part
    // between two dots.
    if (const auto seconds = syncDuration(entry))
        parts << syncSpeedText(entry) << durationText(*seconds);
    return parts.join(QStringLiteral(" \u00b7 "));
}

} // namespace tavro
