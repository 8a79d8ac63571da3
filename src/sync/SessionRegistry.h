#pragma once
// The server's open sessions, with the phone each one serves once it is
// known, so removing a phone can end all of its sessions at once, and the
// order of those not yet proven (no sealed frame opened), so a flood of them
// can be bounded. Any thread.

#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tavro {

class SyncSession;

class SessionRegistry {
public:
    // Adds a session not yet proven. Returns the oldest unproven sessions
    // beyond maxUnproven, which no longer count: the caller closes them.
    std::vector<std::shared_ptr<SyncSession>> addUnproven(const std::shared_ptr<SyncSession>& session,
                                                          std::size_t maxUnproven)
    {
        std::vector<std::shared_ptr<SyncSession>> evicted;
        std::lock_guard lock(mutex_);
        entries_[session.get()] = Entry{session, {}};
        unproven_.push_back(session.get());
        while (unproven_.size() > maxUnproven) {
            if (auto it = entries_.find(unproven_.front()); it != entries_.end())
                if (auto s = it->second.session.lock())
                    evicted.push_back(std::move(s));
            unproven_.pop_front();
        }
        return evicted;
    }
    // The session's first sealed frame opened: it holds the phone's key.
    void proven(const SyncSession* session)
    {
        std::lock_guard lock(mutex_);
        unproven_.remove(session);
    }
    void remove(const SyncSession* session)
    {
        std::lock_guard lock(mutex_);
        entries_.erase(session);
        unproven_.remove(session);
    }
    void setDevice(const SyncSession* session, const std::string& deviceID)
    {
        std::lock_guard lock(mutex_);
        if (auto it = entries_.find(session); it != entries_.end())
            it->second.deviceID = deviceID;
    }
    // The live sessions that serve this phone.
    std::vector<std::shared_ptr<SyncSession>> sessionsOf(const std::string& deviceID) const
    {
        std::vector<std::shared_ptr<SyncSession>> out;
        std::lock_guard lock(mutex_);
        for (const auto& [key, entry] : entries_)
            if (entry.deviceID == deviceID)
                if (auto s = entry.session.lock())
                    out.push_back(std::move(s));
        return out;
    }
    std::vector<std::shared_ptr<SyncSession>> all() const
    {
        std::vector<std::shared_ptr<SyncSession>> out;
        std::lock_guard lock(mutex_);
        for (const auto& [key, entry] : entries_)
            if (auto s = entry.session.lock())
                out.push_back(std::move(s));
        return out;
    }
    std::size_t size() const
    {
        std::lock_guard lock(mutex_);
        return entries_.size();
    }
    std::size_t unprovenCount() const
    {
        std::lock_guard lock(mutex_);
        return unproven_.size();
    }

private:
    struct Entry {
        std::weak_ptr<SyncSession> session;
        std::string deviceID;
    };
    mutable std::mutex mutex_;
    std::map<const SyncSession*, Entry> entries_;
    std::list<const SyncSession*> unproven_; // oldest first; at most a bound's worth
};

} // namespace tavro
