#pragma once
// The content hashes some intake path is receiving right now, shared by all
// sessions of the server and the USB import, so one file is never taken twice
// at once. The lock is held around each single insertion or removal only.

#include <mutex>
#include <string>
#include <unordered_set>

namespace tavro {

class InFlightUploads {
public:
    // True when the hash was not held yet (the caller now owns it).
    bool insert(const std::string& hash)
    {
        std::lock_guard lock(mutex_);
        return hashes_.insert(hash).second;
    }

    void remove(const std::string& hash)
    {
        std::lock_guard lock(mutex_);
        hashes_.erase(hash);
    }

    bool contains(const std::string& hash) const
    {
        std::lock_guard lock(mutex_);
        return hashes_.count(hash) != 0;
    }

private:
    mutable std::mutex mutex_;
    std::unordered_set<std::string> hashes_;
};

} // namespace tavro
