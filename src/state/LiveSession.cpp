/*
 * Works out its answers afresh from the uploads and plan counters, caching nothing.
 */
#include "LiveSession.h"

namespace tavro {

std::optional<LiveSession::Upload> LiveSession::currentUpload() const
{
    std::optional<Upload> best;
    for (const auto& [hash, upload] : uploads)
        if (!best || upload.size > best->size)
            best = upload;
    return best;
}

double LiveSession::totalBytesPerSecond() const
{
    double sum = 0;
    for (const auto& [hash, upload] : uploads)
        sum += upload.bytesPerSecond;
    return sum;
}

// Between files uploads may be empty, yet 2 done of 3 planned still counts as busy.
bool LiveSession::isBusy() const { return !uploads.empty() || (planCount >= 1 && doneCount < planCount); }

} // namespace tavro
