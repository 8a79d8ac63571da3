/*
 * Pairs the file layer with a flusher built on that same layer, and guards the records folder by a
 * mutex.
 */
#include "Disk.h"

namespace tavro {

Disk::Disk() : layer_(real_), flusher_(real_) {}

Disk::Disk(FileLayer& layer) : layer_(layer), flusher_(layer) {}

void Disk::keepCopyRecordsIn(const std::filesystem::path& folder)
{
    std::lock_guard lock(mutex_);
    records_ = folder;
}

std::filesystem::path Disk::copyRecordsFolder() const
{
    std::lock_guard lock(mutex_);
    return records_;
}

} // namespace tavro
