#pragma once
// The nameSizeKey of every indexed file, without a string per key: a set of
// references to the index's own entries, each placed by the hash of its name
// in lower case and its size. A key is asked for as the text the USB importer
// makes ("img_1.jpg|2048"). Keys are only ever added: the key of an entry that
// was replaced since, and a key added as text, are kept as strings beside the
// references. In shards, so that a million are put in on several threads at
// start.
//
// Made from one index (the model's own), which must outlive it and may grow
// and be cleared with it; main thread only.

#include "SyncIndex.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tavro {

class NameSizeKeys {
public:
    // Holds nothing and refers to no index.
    NameSizeKeys() = default;
    // Made from every entry of the index.
    static NameSizeKeys of(const SyncIndex& index);

    std::size_t count(std::string_view key) const;
    bool empty() const;
    // The key of that entry of the index, as it is now.
    void add(IndexRef entry);
    // A key as text.
    void insert(std::string key);
    void clear();

private:
    static constexpr std::size_t kShards = 64;
    // A reference: the high 32 bits from the key's hash (never 0), the low
    // ones the entry's place.
    struct Shard {
        std::vector<std::uint64_t> table;
        std::size_t used = 0;
    };

    // Whether a reference there points at an entry with that key.
    bool holds(std::uint64_t ref, std::string_view name, std::int64_t size) const;
    // Puts the reference in unless its key is there already.
    void place(Shard& shard, std::uint64_t ref);

    const SyncIndex* index_ = nullptr;
    std::array<Shard, kShards> shards_;
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_set<std::string, TextHash, std::equal_to<>> texts_;
};

} // namespace tavro
