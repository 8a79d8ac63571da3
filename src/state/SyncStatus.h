#pragma once

#include <QString>

namespace tavro {

enum class SyncStatus { notPaired, synced, syncing, error, offline };

// "No phone connected", "Everything synced", "Syncing…", ...
QString title(SyncStatus status);

} // namespace tavro
