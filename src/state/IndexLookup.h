#pragma once
// Whether the sync index holds a hash, asked from any thread. The model
// changes its index only while holding the lock exclusively; askers share it.

#include <optional>
#include <shared_mutex>
#include <string_view>

namespace tavro {

class SyncIndex;

class IndexLookup {
public:
    // nullopt once the model, and with it the index, is gone.
    std::optional<bool> contains(std::string_view hash) const;

private:
    friend class AppModel;
    mutable std::shared_mutex mutex_;
    const SyncIndex* index_ = nullptr; // guarded by mutex_
};

} // namespace tavro
