#include "FolderFlusher.h"

#include "FileLayer.h"
#include "StepTimes.h"

#include <algorithm>

namespace tavro {

int FolderFlusher::flush(const std::filesystem::path& dir)
{
    steps::Step whole("folder.flush");
    std::unique_lock lock(mutex_);
    auto& folder = folders_[dir]; // map nodes stay put while others come and go
    ++folder.users;
    // A flush already running may have read the folder before our name was
    // made: only one that begins from now on counts.
    const std::uint64_t needed = folder.started + 1;
    int result = 0;
    for (;;) {
        if (folder.ended >= needed) {
            result = folder.result;
            break;
        }
        if (!folder.running) {
            const std::uint64_t mine = ++folder.started;
            folder.running = true;
            // The folders made in dir so far have their names flushed by this one.
            std::vector<std::filesystem::path> covered;
            for (const auto& made : unflushed_)
                if (made.parent_path() == dir)
                    covered.push_back(made);
            lock.unlock();
            result = layer_.flushFolder(dir);
            lock.lock();
            if (result == 0)
                for (const auto& made : covered)
                    unflushed_.erase(made);
            folder.running = false;
            folder.ended = mine;
            folder.result = result;
            ended_.notify_all();
            break;
        }
        ++folder.waiting;
        ended_.wait(lock);
        --folder.waiting;
    }
    if (--folder.users == 0)
        folders_.erase(dir);
    return result;
}

int FolderFlusher::flushFiled(const std::filesystem::path& dir, const std::vector<std::filesystem::path>& created)
{
    std::vector<std::filesystem::path> folders{dir};
    // Innermost first: the order does not matter to what survives, since
    // nothing is reported before all are done.
    for (auto it = created.rbegin(); it != created.rend(); ++it)
        if (auto parent = it->parent_path(); std::find(folders.begin(), folders.end(), parent) == folders.end())
            folders.push_back(std::move(parent));
    int first = 0;
    for (const auto& folder : folders)
        if (const int e = flush(folder); e && !first)
            first = e;
    return first;
}

void FolderFlusher::noteMade(const std::vector<std::filesystem::path>& made)
{
    std::lock_guard lock(mutex_);
    unflushed_.insert(made.begin(), made.end());
}

std::vector<std::filesystem::path> FolderFlusher::unflushedAbove(const std::filesystem::path& dir) const
{
    std::vector<std::filesystem::path> found;
    std::lock_guard lock(mutex_);
    if (unflushed_.empty())
        return found;
    for (auto p = dir; !p.empty(); p = p.parent_path()) {
        if (unflushed_.count(p))
            found.insert(found.begin(), p);
        if (p == p.parent_path())
            break;
    }
    return found;
}

std::size_t FolderFlusher::waiting(const std::filesystem::path& dir) const
{
    std::lock_guard lock(mutex_);
    const auto it = folders_.find(dir);
    return it == folders_.end() ? 0 : it->second.waiting;
}

} // namespace tavro
