#pragma once
// The sync index: every received file by content hash. A copy is cheap and
// shares the entries with the original (copy-on-write in shards), so the
// model can hand a snapshot of a million entries to a worker that saves it
// while new files keep arriving: a change copies only the one shard it
// touches, and only while a snapshot still holds that shard.
//
// Copies may be read on any thread; each copy is changed by one thread only.

#include "Records.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tavro {

class SyncIndex {
    using Shard = std::unordered_map<std::string, ReceivedAsset>;

public:
    using value_type = Shard::value_type;

    class const_iterator {
    public:
        using value_type = SyncIndex::value_type;
        using reference = const value_type&;
        using pointer = const value_type*;
        using difference_type = std::ptrdiff_t;
        using iterator_category = std::forward_iterator_tag;

        const_iterator() = default;
        reference operator*() const { return *inner_; }
        pointer operator->() const { return &*inner_; }
        const_iterator& operator++();
        const_iterator operator++(int)
        {
            auto old = *this;
            ++*this;
            return old;
        }
        bool operator==(const const_iterator& o) const
        {
            return shard_ == o.shard_ && (shard_ == count_ || inner_ == o.inner_);
        }

    private:
        friend class SyncIndex;
        const_iterator(const std::vector<std::shared_ptr<Shard>>* shards, std::size_t shard);
        void settle();

        const std::vector<std::shared_ptr<Shard>>* shards_ = nullptr;
        std::size_t shard_ = 0, count_ = 0;
        Shard::const_iterator inner_;
    };

    SyncIndex();

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::size_t count(const std::string& hash) const { return find(hash) ? 1 : 0; }
    // nullptr when the hash is not indexed.
    const ReceivedAsset* find(const std::string& hash) const;
    // Throws std::out_of_range when the hash is not indexed.
    const ReceivedAsset& at(const std::string& hash) const;

    void insert_or_assign(const std::string& hash, ReceivedAsset asset);
    // False (and no change) when the hash is indexed already.
    bool emplace(const std::string& hash, ReceivedAsset asset);
    ReceivedAsset& operator[](const std::string& hash);
    void clear();
    void reserve(std::size_t entries);

    const_iterator begin() const { return {&shards_, 0}; }
    const_iterator end() const { return {&shards_, shards_.size()}; }

    // For work split across threads by shard: each entry lives in the shard
    // shardOf() names.
    std::size_t shardCount() const { return shards_.size(); }
    std::size_t shardOf(std::string_view hash) const;
    template <class F>
    void forEachInShard(std::size_t shard, F f) const
    {
        if (const auto& s = shards_[shard])
            for (const auto& [hash, asset] : *s)
                f(hash, asset);
    }
    // As insert_or_assign, into the shard shardOf(hash) names; threads may
    // fill different shards at once. size() is right again after recount().
    void assignInShard(std::size_t shard, std::string hash, ReceivedAsset asset);
    void recount();

private:
    // The shard, made this copy's own first when a snapshot shares it.
    Shard& writable(std::size_t shard);

    std::vector<std::shared_ptr<Shard>> shards_;
    std::size_t size_ = 0;
};

} // namespace tavro
