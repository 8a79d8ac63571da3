#pragma once
// Short texts shared by the views and the sync notification.

#include "Records.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace tavro {

// "3 photos and 2 videos", "0 photos", "4 videos".
QString countText(std::int64_t photos, std::int64_t videos);
// Decimal byte count like a file size, then "/s": "12.3 MB/s".
QString speedText(double bytesPerSecond);
// "Never", "Just now", or a relative date in words ("5 minutes ago").
QString relativeText(std::optional<Date> date, Date now = Clock::now());
// A decimal byte count as file sizes are shown: "Zero KB", "532 bytes", "12.3 MB".
QString byteCountText(std::int64_t bytes);

} // namespace tavro
