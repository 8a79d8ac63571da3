#pragma once
// The sync index: every received file by the key it is kept under, its
// content hash. A household's million entries must not take a tenth of a
// laptop's memory, so an entry is kept compactly: a key of 64 lower-case
// hexadecimal digits as its 32 bytes, sizes and dates as integers (dates to
// the microsecond, as Date holds them), each device id once for the whole
// index, and the texts as UTF-8 in storage of the entry's shard. At a million
// entries the index with its name-and-size keys holds about 215 bytes an
// entry, against 740 as a map of ReceivedAsset and a set of key strings.
// Keys of any other form (another program's file may hold them) and a hash
// that differs from its key are kept as text, so that they are read and
// written back exactly as they were.
//
// Callers see ReceivedAsset values, made on the way out, or read an entry in
// place through IndexEntry.
//
// A copy is cheap and shares the entries with the original (copy-on-write in
// shards), so the model can hand a snapshot of a million entries to a worker
// that saves it while new files keep arriving: a change copies only the one
// shard it touches, and only while a snapshot still holds that shard.
//
// Copies may be read on any thread; each copy is changed by one thread only
// (Filling aside, which fills one index from several threads while loading).

#include "Records.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavro {

// The fields of a record as views of someone else's text: what the index
// takes in without a string of its own per field.
struct AssetFields {
    std::string_view hash;
    std::int64_t size = 0;
    std::string_view name;
    AssetKind kind = AssetKind::photo;
    std::string_view deviceID;
    std::optional<Date> takenAt;
    Date receivedAt{};
    std::optional<std::string_view> photosID;
    std::optional<std::string_view> filePath;

    static AssetFields of(const ReceivedAsset& a);
};

// Where an entry lives in an index. It stays there until the index is
// cleared: a new entry under the same key replaces the old one in place.
struct IndexRef {
    std::uint32_t shard = 0;
    std::uint32_t slot = 0;
};

class SyncIndex;

// One entry read in place. Its views are valid while the index copy it was
// read from is unchanged, and, for key() and hash(), while it lives.
class IndexEntry {
public:
    std::string_view key() const;
    std::string_view hash() const;
    std::int64_t size() const;
    std::string_view name() const { return name_; }
    AssetKind kind() const;
    std::string_view deviceID() const { return device_; }
    std::optional<Date> takenAt() const;
    Date receivedAt() const;
    std::optional<std::string_view> photosID() const { return photosID_; }
    std::optional<std::string_view> filePath() const { return filePath_; }

    ReceivedAsset asset() const;

    // How the index keeps an entry; known to SyncIndex.cpp only.
    struct Slot;

private:
    friend class SyncIndex;
    IndexEntry(const Slot& slot, const char* text, const std::vector<std::string>& devices);

    const Slot* slot_;
    std::string_view name_, device_, keyText_, hashText_;
    std::optional<std::string_view> photosID_, filePath_;
    mutable std::array<char, 64> hex_{};
    mutable bool hexMade_ = false;
};

class SyncIndex {
public:
    using value_type = std::pair<std::string, ReceivedAsset>;

    // Walks the entries, shard by shard, as (key, ReceivedAsset) values.
    class const_iterator {
    public:
        using value_type = SyncIndex::value_type;
        using reference = value_type;
        using difference_type = std::ptrdiff_t;
        using iterator_category = std::input_iterator_tag;
        struct pointer {
            value_type value;
            const value_type* operator->() const { return &value; }
        };

        const_iterator() = default;
        value_type operator*() const;
        pointer operator->() const { return {**this}; }
        const_iterator& operator++();
        const_iterator operator++(int)
        {
            auto old = *this;
            ++*this;
            return old;
        }
        bool operator==(const const_iterator& o) const { return shard_ == o.shard_ && slot_ == o.slot_; }

    private:
        friend class SyncIndex;
        const_iterator(const SyncIndex* index, std::size_t shard);
        void settle();

        const SyncIndex* index_ = nullptr;
        std::size_t shard_ = 0, slot_ = 0;
    };

    SyncIndex();

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::size_t count(std::string_view key) const { return contains(key) ? 1 : 0; }
    bool contains(std::string_view key) const;
    std::optional<IndexEntry> entry(std::string_view key) const;
    // nullopt when there is no such entry (the index was cleared since).
    std::optional<IndexEntry> entry(IndexRef ref) const;
    std::optional<ReceivedAsset> find(std::string_view key) const;
    // Throws std::out_of_range when the key is not indexed.
    ReceivedAsset at(std::string_view key) const;

    IndexRef insert_or_assign(std::string_view key, const AssetFields& asset);
    IndexRef insert_or_assign(std::string_view key, const ReceivedAsset& asset)
    {
        return insert_or_assign(key, AssetFields::of(asset));
    }
    // False (and no change) when the key is indexed already.
    bool emplace(std::string_view key, const ReceivedAsset& asset);
    void clear();

    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, kShards}; }

    // For work split across threads by shard.
    static constexpr std::size_t kShards = 16384;
    static constexpr std::size_t shardCount() { return kShards; }
    std::size_t shardSize(std::size_t shard) const;
    // The entry at that slot of a shard; slot below shardSize(shard).
    IndexEntry entryAt(std::size_t shard, std::size_t slot) const;
    // After a load: gives back the room that growing left in the shard.
    void compactShard(std::size_t shard);

    // Fills one index from several threads at once: each entry goes in under
    // its shard's lock, device ids through the calling thread's own lane.
    class Filling {
    public:
        struct Lane {
            std::vector<std::pair<std::string, std::uint16_t>> devices;
        };

        explicit Filling(SyncIndex& index);
        // Counts the entries.
        ~Filling();
        Filling(const Filling&) = delete;
        Filling& operator=(const Filling&) = delete;

        // False when the key was indexed already (the entry is replaced).
        bool assign(Lane& lane, std::string_view key, const AssetFields& asset);

    private:
        SyncIndex& index_;
        std::unique_ptr<std::mutex[]> shardLocks_;
        std::mutex devicesLock_;
    };

private:
    using Slot = IndexEntry::Slot;
    struct Shard;
    struct Devices;
    struct Key;

    static Key keyOf(std::string_view text);
    // The slot of the key in the shard, or -1.
    static std::ptrdiff_t findIn(const Shard& shard, const Key& key);
    // Puts the entry into its shard; false when it replaced one. device is
    // the entry's code in devices_.
    static std::pair<IndexRef, bool> assignIn(Shard& shard, std::size_t shardIndex, const Key& key,
                                              const AssetFields& asset, std::uint16_t device);
    // The device id's code, made when it is new; kTextDevice when the table
    // is full.
    std::uint16_t deviceCode(std::string_view id);
    // The shard, made this copy's own first when a snapshot shares it.
    Shard& writable(std::size_t shard);
    void recount();

    std::vector<std::shared_ptr<Shard>> shards_;
    std::shared_ptr<Devices> devices_;
    std::size_t size_ = 0;
};

} // namespace tavro
