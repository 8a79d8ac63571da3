#pragma once
// The nameSizeKey of every indexed file: a set of strings in shards, so that
// the keys of a million entries are made and put in on several threads at
// start.

#include "SyncIndex.h"

#include <array>
#include <cstddef>
#include <string>
#include <unordered_set>

namespace tavro {

class NameSizeKeys {
public:
    // Made from every entry of the index.
    static NameSizeKeys of(const SyncIndex& index);

    std::size_t count(const std::string& key) const { return shards_[shardOf(key)].count(key); }
    bool empty() const;
    void insert(std::string key);
    void clear();

private:
    static constexpr std::size_t kShards = 64;
    static std::size_t shardOf(const std::string& key);

    std::array<std::unordered_set<std::string>, kShards> shards_;
};

} // namespace tavro
