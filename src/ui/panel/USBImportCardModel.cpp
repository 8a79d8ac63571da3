/*
 * Maps one phone's state to the finished texts of its card. Subtitle, action and message are
 * chosen by separate tests, and fields that do not apply keep their defaults from USBCardTexts.
 */
#include "USBImportCardModel.h"

#include "state/DisplayHelpers.h"

#include <QCoreApplication>
#include <QLocale>

#include <algorithm>

namespace tavro {
namespace {

QString tr(const char* text, int n = -1) { return QCoreApplication::translate("USBImportCard", text, nullptr, n); }

} // namespace

USBCardTexts usbCardTexts(const USBPhoneState& phone)
{
    USBCardTexts t;
    t.title = tr("%1 \u00b7 USB").arg(QString::fromStdString(phone.name));
    // The order matters: a phone that is not ready shows the reading text even during a run,
    // though the progress action below does not look at ready.
    if (!phone.ready)
        t.subtitle = tr("Reading the camera roll\u2026");
    else if (phone.importing)
        t.subtitle = tr("%1 of %2 \u00b7 %3 new").arg(phone.done).arg(phone.runCount).arg(phone.imported);
    else if (phone.newCount == 0)
        t.subtitle = tr("%1 items \u00b7 all on this Mac", pluralCount(phone.total)).arg(phone.total);
    else
        t.subtitle =
            tr("%1 new of %2 \u00b7 %3").arg(phone.newCount).arg(phone.total).arg(byteCountText(phone.newBytes));

    if (phone.importing) {
        t.action = USBCardTexts::Action::progress;
        // Against the run's own file list: the live new count is recounted when
        // the phone adds items during the run and then no longer matches done.
        t.value = static_cast<double>(phone.done);
        // At least 1, so an empty run reads as 0 of 1 and the total is never 0; 10 files done of
        // 40 gives 10 of 40.
        t.total = static_cast<double>(std::max<std::int64_t>(phone.runCount, 1));
        t.current = QString::fromStdString(phone.current.value_or(std::string()));
        if (phone.bytesPerSecond > 0)
            t.speedText = speedText(phone.bytesPerSecond);
    } else if (phone.ready && phone.newCount >= 1) {
        // Offered only outside a run, so the button and the progress never appear together.
        t.action = USBCardTexts::Action::importButton;
        t.importTitle = tr("Import %1 over USB").arg(QLocale().toString(static_cast<qlonglong>(phone.newCount)));
    }
    if (phone.message)
        t.message = QString::fromStdString(*phone.message);
    return t;
}

} // namespace tavro
