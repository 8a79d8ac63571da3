#include "SyncIndex.h"

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string_view>

namespace tavro {
namespace {

// At a million entries a shard holds about 60 of them: copying one while a
// save runs takes well under a millisecond.
constexpr std::size_t kShards = 16384;

} // namespace

SyncIndex::const_iterator::const_iterator(const std::vector<std::shared_ptr<Shard>>* shards, std::size_t shard)
    : shards_(shards), shard_(shard), count_(shards->size())
{
    if (shard_ < count_ && (*shards_)[shard_])
        inner_ = (*shards_)[shard_]->begin();
    settle();
}

// Moves on to the first entry at or after the current place.
void SyncIndex::const_iterator::settle()
{
    while (shard_ < count_) {
        const auto& s = (*shards_)[shard_];
        if (s && inner_ != s->end())
            return;
        if (++shard_ < count_ && (*shards_)[shard_])
            inner_ = (*shards_)[shard_]->begin();
    }
}

SyncIndex::const_iterator& SyncIndex::const_iterator::operator++()
{
    ++inner_;
    settle();
    return *this;
}

SyncIndex::SyncIndex() : shards_(kShards) {}

std::size_t SyncIndex::shardOf(std::string_view hash) const
{
    return std::hash<std::string_view>{}(hash) % shards_.size();
}

SyncIndex::Shard& SyncIndex::writable(std::size_t shard)
{
    auto& s = shards_[shard];
    if (!s) {
        s = std::make_shared<Shard>();
    } else if (s.use_count() > 1) {
        s = std::make_shared<Shard>(*s);
    } else {
        // A worker may just have let go of its snapshot: see its reads
        // before this thread writes.
        std::atomic_thread_fence(std::memory_order_acquire);
    }
    return *s;
}

const ReceivedAsset* SyncIndex::find(const std::string& hash) const
{
    const auto& s = shards_[shardOf(hash)];
    if (!s)
        return nullptr;
    auto it = s->find(hash);
    return it == s->end() ? nullptr : &it->second;
}

const ReceivedAsset& SyncIndex::at(const std::string& hash) const
{
    if (const auto* a = find(hash))
        return *a;
    throw std::out_of_range("not in the sync index: " + hash);
}

void SyncIndex::insert_or_assign(const std::string& hash, ReceivedAsset asset)
{
    if (writable(shardOf(hash)).insert_or_assign(hash, std::move(asset)).second)
        ++size_;
}

bool SyncIndex::emplace(const std::string& hash, ReceivedAsset asset)
{
    const bool added = writable(shardOf(hash)).emplace(hash, std::move(asset)).second;
    size_ += added ? 1 : 0;
    return added;
}

ReceivedAsset& SyncIndex::operator[](const std::string& hash)
{
    auto [it, added] = writable(shardOf(hash)).try_emplace(hash);
    size_ += added ? 1 : 0;
    return it->second;
}

void SyncIndex::assignInShard(std::size_t shard, std::string hash, ReceivedAsset asset)
{
    writable(shard).insert_or_assign(std::move(hash), std::move(asset));
}

void SyncIndex::recount()
{
    size_ = 0;
    for (const auto& s : shards_)
        size_ += s ? s->size() : 0;
}

void SyncIndex::clear()
{
    for (auto& s : shards_)
        s.reset();
    size_ = 0;
}

void SyncIndex::reserve(std::size_t entries)
{
    const std::size_t each = entries / shards_.size() + 1;
    for (std::size_t i = 0; i < shards_.size(); ++i)
        writable(i).reserve(each);
}

} // namespace tavro
