/*
 * Maps a sync state to its label, translated anew at each call, so a translator installed later
 * affects only later calls.
 */
#include "SyncStatus.h"

#include <QCoreApplication>

namespace tavro {

QString title(SyncStatus status)
{
    // Without a default label, compilers can warn about an enumerator left out.
    switch (status) {
    case SyncStatus::notPaired:
        return QCoreApplication::translate("SyncStatus", "No phone connected");
    case SyncStatus::synced:
        return QCoreApplication::translate("SyncStatus", "Everything synced");
    case SyncStatus::syncing:
        return QCoreApplication::translate("SyncStatus", "Syncing\u2026");
    case SyncStatus::error:
        return QCoreApplication::translate("SyncStatus", "Something went wrong");
    case SyncStatus::offline:
        return QCoreApplication::translate("SyncStatus", "Phone offline");
    }
    // Reached only by a value outside the enumerators; gives a null QString.
    return {};
}

} // namespace tavro
