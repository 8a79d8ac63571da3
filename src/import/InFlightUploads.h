#pragma once
// The content hashes some intake path is receiving right now, shared by all
// sessions of the server and the USB import, so one file is never taken twice
// at once. The lock is held around each single insertion or removal only.

#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>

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

// One hash held in the set on behalf of its holder, let go exactly once: by
// release() or when the claim is destroyed, whichever comes first. Moving
// passes the hold on. One thread at a time uses a claim.
class InFlightClaim {
public:
    InFlightClaim() = default;
    // Takes the hash; the claim comes out empty when another holder has it.
    InFlightClaim(std::shared_ptr<InFlightUploads> set, std::string hash)
    {
        if (set && set->insert(hash)) {
            set_ = std::move(set);
            hash_ = std::move(hash);
        }
    }
    InFlightClaim(InFlightClaim&& other) noexcept : set_(std::move(other.set_)), hash_(std::move(other.hash_))
    {
        other.set_.reset();
    }
    InFlightClaim& operator=(InFlightClaim&& other) noexcept
    {
        if (this != &other) {
            release();
            set_ = std::move(other.set_);
            hash_ = std::move(other.hash_);
            other.set_.reset();
        }
        return *this;
    }
    InFlightClaim(const InFlightClaim&) = delete;
    InFlightClaim& operator=(const InFlightClaim&) = delete;
    ~InFlightClaim() { release(); }

    // The hash is held by this claim.
    explicit operator bool() const { return set_ != nullptr; }

    void release()
    {
        if (auto set = std::exchange(set_, nullptr))
            set->remove(hash_);
    }

private:
    std::shared_ptr<InFlightUploads> set_;
    std::string hash_;
};

} // namespace tavro
