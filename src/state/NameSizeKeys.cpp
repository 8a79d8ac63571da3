#include "NameSizeKeys.h"

#include <algorithm>
#include <functional>
#include <thread>
#include <vector>

namespace tavro {

std::size_t NameSizeKeys::shardOf(const std::string& key)
{
    // The high bits: the sets inside use the low ones for their buckets.
    return (std::hash<std::string>{}(key) >> 40) % kShards;
}

bool NameSizeKeys::empty() const
{
    return std::all_of(shards_.begin(), shards_.end(), [](const auto& s) { return s.empty(); });
}

void NameSizeKeys::insert(std::string key)
{
    auto& shard = shards_[shardOf(key)];
    shard.insert(std::move(key));
}

void NameSizeKeys::clear()
{
    for (auto& s : shards_)
        s.clear();
}

NameSizeKeys NameSizeKeys::of(const SyncIndex& index)
{
    const std::size_t parts = index.size() < 20'000 ? 1 : std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    auto inParallel = [&](const std::function<void(std::size_t)>& work) {
        std::vector<std::jthread> workers;
        for (std::size_t part = 1; part < parts; ++part)
            workers.emplace_back(work, part);
        work(0);
    };

    // First the keys, each part from its run of index shards...
    struct Key {
        std::string text;
        std::size_t shard;
    };
    std::vector<std::vector<Key>> made(parts);
    inParallel([&](std::size_t part) {
        const std::size_t shards = index.shardCount();
        made[part].reserve(index.size() / parts + 16);
        for (std::size_t s = part * shards / parts; s < (part + 1) * shards / parts; ++s)
            index.forEachInShard(s, [&](const std::string&, const ReceivedAsset& a) {
                std::string key = nameSizeKey(a.name, a.size);
                const std::size_t shard = shardOf(key);
                made[part].push_back({std::move(key), shard});
            });
    });
    // ...then into the sets, each part filling sets of its own.
    NameSizeKeys out;
    for (auto& s : out.shards_)
        s.reserve(index.size() / kShards + 16);
    inParallel([&](std::size_t part) {
        for (auto& keys : made)
            for (auto& key : keys)
                if (key.shard % parts == part)
                    out.shards_[key.shard].insert(std::move(key.text));
    });
    return out;
}

} // namespace tavro
