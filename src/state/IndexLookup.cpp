/*
 * Holds the shared lock across both the null check and the lookup, so the index cannot go away
 * between them.
 */
#include "IndexLookup.h"

#include "SyncIndex.h"

#include <mutex>

namespace tavro {

std::optional<bool> IndexLookup::contains(std::string_view hash) const
{
    std::shared_lock lock(mutex_);
    if (!index_)
        return std::nullopt;
    return index_->contains(hash);
}

} // namespace tavro
