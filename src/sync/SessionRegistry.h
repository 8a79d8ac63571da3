#pragma once
// The server's open sessions, with the phone each one serves once it is
// known, so removing a phone can end all of its sessions at once. Any thread.

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tavro {

class SyncSession;

class SessionRegistry {
public:
    void add(const std::shared_ptr<SyncSession>& session)
    {
        std::lock_guard lock(mutex_);
        entries_[session.get()] = Entry{session, {}};
    }
    void remove(const SyncSession* session)
    {
        std::lock_guard lock(mutex_);
        entries_.erase(session);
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

private:
    struct Entry {
        std::weak_ptr<SyncSession> session;
        std::string deviceID;
    };
    mutable std::mutex mutex_;
    std::map<const SyncSession*, Entry> entries_;
};

} // namespace tavro
