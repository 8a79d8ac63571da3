#pragma once
// What the small shared views show, worked out from the values their caller
// hands them. The QML views only lay these texts out.

#include "state/LiveSession.h"
#include "state/Records.h"

#include <QString>

#include <optional>

namespace tavro {

// The one-line status under a phone's name.
QString deviceRowSubtitle(const PairedDevice& device, bool isConnected, const LiveSession* live, bool isStandby,
                          Date now);

// The lines of a phone's live transfer; an empty text is a line not shown.
struct TransferProgressTexts {
    bool hasCurrent = false; // the upload lines (name, bar, byte counts) are shown
    QString name;
    QString sizeText;
    double value = 0;
    double total = 1;
    QString bytesText;  // "12 MB of 40 MB"
    QString speedText;  // empty while nothing moves
    QString atOnceText; // empty with fewer than two uploads
    QString planText;   // empty without a plan
};
TransferProgressTexts transferProgressTexts(const LiveSession& live);

// The seconds a sync took, at least 0.001 (so a sync stamped no later than it
// began still has a speed); nullopt without a start time.
std::optional<double> syncDuration(const HistoryEntry& entry);
// The average speed of a sync with a start time: "12 MB/s".
QString syncSpeedText(const HistoryEntry& entry);
// The line under a sync in the history: device, transport, and with a start
// time its average speed and duration, joined by " · ".
QString historyDetailLine(const HistoryEntry& entry);

} // namespace tavro
