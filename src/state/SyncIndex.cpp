/*
 * Keeps received assets by key in memory, in shards of fixed-size slots with one run of text each.
 * keyOf hashes a key; the hash picks the shard and the place in its table where the search for the
 * slot begins. Writes pass through deviceCode, writable and assignIn, which copy a shard or the
 * device table first when another index shares it. Reads give an IndexEntry that points into the
 * shard and is good only until the index next changes. Filling makes the same writes under locks,
 * for several threads, and sets the size at its end.
 */
#include "SyncIndex.h"

#include "HashMix.h"
#include "platform/Sha256.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <unordered_map>

namespace tavro {

// One entry: 64 bytes, and its texts in the shard's text.
struct IndexEntry::Slot {
    std::array<unsigned char, 32> key; // a hex key's bytes; unused for a key kept as text
    std::int64_t size;
    std::int64_t receivedAt; // microseconds since 1970, as Date
    std::int64_t takenAt;
    std::uint32_t text;   // where its texts begin
    std::uint16_t device; // code in the index's device table, or kTextDevice
    std::uint8_t kind;
    std::uint8_t flags;
};

namespace {

using Slot = IndexEntry::Slot;
static_assert(sizeof(Slot) == 64);

// Which texts a slot has, in this order after its name: the file path, the
// Photos id, the device id (when not in the table), the key (when not hex)
// and the hash (when it is not the key).
enum : std::uint8_t { kTaken = 1, kFilePath = 2, kPhotosID = 4, kKeyText = 8, kHashText = 16 };
constexpr std::uint16_t kTextDevice = 0xFFFF;

// All 32 bytes count.
std::uint64_t hashOfBytes(const std::array<unsigned char, 32>& bytes)
{
    std::uint64_t w[4];
    std::memcpy(w, bytes.data(), sizeof w);
    // Each word has its own multiplier, so that the same words in another order do not simply
    // cancel to the same value.
    return mixHash(w[0] * 0x9E3779B97F4A7C15ULL ^ w[1] * 0xC2B2AE3D27D4EB4FULL ^ w[2] * 0x165667B19E3779F9ULL
                   ^ w[3] * 0x27D4EB2F165667C5ULL);
}

std::uint64_t hashOfText(std::string_view text) { return mixHash(std::hash<std::string_view>{}(text)); }

// Texts are kept with their length before them, seven bits a byte.
void putText(std::vector<char>& out, std::string_view s)
{
    std::size_t n = s.size();
    do {
        // The top bit says that more length bytes follow, lowest seven bits first: 300 becomes
        // 0xAC 0x02, and an empty text is a single zero byte.
        out.push_back(static_cast<char>((n & 0x7F) | (n > 0x7F ? 0x80 : 0)));
        n >>= 7;
    } while (n);
    out.insert(out.end(), s.begin(), s.end());
}

// Reads what putText wrote and moves p on to the next text. The view points into the shard's text;
// nothing is copied.
std::string_view readText(const char*& p)
{
    std::size_t n = 0;
    for (int shift = 0;; shift += 7) {
        const auto b = static_cast<unsigned char>(*p++);
        n |= static_cast<std::size_t>(b & 0x7F) << shift;
        if (!(b & 0x80))
            break;
    }
    const std::string_view s(p, n);
    p += n;
    return s;
}

// A slot's texts, and where they end.
struct Texts {
    std::string_view name, filePath, photosID, device, key, hash;
    const char* end;
};

// The texts carry no tags, so they must be read in the order and under the conditions in which
// assignIn writes them; one step out of place shifts all that follow. An absent text stays empty
// here, and only the flags tell it from one stored empty.
Texts textsOf(const Slot& slot, const char* text)
{
    Texts t;
    const char* p = text + slot.text;
    t.name = readText(p);
    if (slot.flags & kFilePath)
        t.filePath = readText(p);
    if (slot.flags & kPhotosID)
        t.photosID = readText(p);
    if (slot.device == kTextDevice)
        t.device = readText(p);
    if (slot.flags & kKeyText)
        t.key = readText(p);
    if (slot.flags & kHashText)
        t.hash = readText(p);
    t.end = p;
    return t;
}

// The smallest power of two, from 8 up, that the slots fill to at most three quarters: 6 slots fit
// in 8 places, 7 need 16.
std::size_t tableSizeFor(std::size_t slots)
{
    std::size_t n = 8;
    while (n * 3 < slots * 4)
        n *= 2;
    return n;
}

// Lets codes be searched with a string_view, without making a string for the lookup.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

} // namespace

// Slots are added at the end or overwritten in place, never taken out singly, so a slot's number
// stays good until clear().
struct SyncIndex::Shard {
    std::vector<Slot> slots;
    // slot + 1 at the place the key's hash names (0: none), linear probing;
    // a power of two long, at most three quarters full.
    std::vector<std::uint32_t> table;
    std::vector<char> text;
    // Texts of replaced entries are still in text.
    bool holes = false;
};

// ids gives the text for a code, codes the code for a text; both must grow together. Slots hold
// the codes, so an id's code must not change.
struct SyncIndex::Devices {
    std::vector<std::string> ids;
    std::unordered_map<std::string, std::uint16_t, TextHash, std::equal_to<>> codes;
};

// A key made ready for lookup. text points at the caller's characters, so a Key must not outlive
// them.
struct SyncIndex::Key {
    std::string_view text;
    std::array<unsigned char, 32> bytes{};
    bool hex = false; // 64 lower-case hexadecimal digits, kept as bytes
    std::uint64_t hash = 0;

    // The low bits. Tables start from bit 32 instead, because the keys of one shard agree in these
    // bits and would crowd together.
    std::size_t shard() const { return hash & (kShards - 1); }
};

// ------------------------------------------------------------ AssetFields

AssetFields AssetFields::of(const ReceivedAsset& a)
{
    AssetFields f;
    f.hash = a.hash;
    f.size = a.size;
    f.name = a.name;
    f.kind = a.kind;
    f.deviceID = a.deviceID;
    f.takenAt = a.takenAt;
    f.receivedAt = a.receivedAt;
    if (a.photosID)
        f.photosID = *a.photosID;
    if (a.filePath)
        f.filePath = *a.filePath;
    return f;
}

// ------------------------------------------------------------- IndexEntry

IndexEntry::IndexEntry(const Slot& slot, const char* text, const std::vector<std::string>& devices) : slot_(&slot)
{
    const Texts t = textsOf(slot, text);
    name_ = t.name;
    if (slot.flags & kFilePath)
        filePath_ = t.filePath;
    if (slot.flags & kPhotosID)
        photosID_ = t.photosID;
    // A code means something only with the device table of the index that holds the slot;
    // kTextDevice says the id is among the slot's own texts.
    device_ = slot.device == kTextDevice ? t.device : std::string_view(devices[slot.device]);
    keyText_ = t.key;
    hashText_ = t.hash;
}

std::string_view IndexEntry::key() const
{
    if (slot_->flags & kKeyText)
        return keyText_;
    // Made at the first call and kept in hex_, so the view returned for a hex key lives no longer
    // than this entry object.
    if (!hexMade_) {
        writeHex(slot_->key, hex_.data());
        hexMade_ = true;
    }
    return {hex_.data(), hex_.size()};
}

std::string_view IndexEntry::hash() const { return (slot_->flags & kHashText) ? hashText_ : key(); }
std::int64_t IndexEntry::size() const { return slot_->size; }
AssetKind IndexEntry::kind() const { return static_cast<AssetKind>(slot_->kind); }

std::optional<Date> IndexEntry::takenAt() const
{
    // The flag decides, because a stored 0 is also the first moment of 1970.
    if (!(slot_->flags & kTaken))
        return std::nullopt;
    return Date(std::chrono::microseconds(slot_->takenAt));
}

Date IndexEntry::receivedAt() const { return Date(std::chrono::microseconds(slot_->receivedAt)); }

ReceivedAsset IndexEntry::asset() const
{
    ReceivedAsset a;
    a.hash = hash();
    a.size = size();
    a.name = name_;
    a.kind = kind();
    a.deviceID = device_;
    a.takenAt = takenAt();
    a.receivedAt = receivedAt();
    if (photosID_)
        a.photosID.emplace(*photosID_);
    if (filePath_)
        a.filePath.emplace(*filePath_);
    return a;
}

// ---------------------------------------------------------------- iterator

SyncIndex::const_iterator::const_iterator(const SyncIndex* index, std::size_t shard) : index_(index), shard_(shard)
{
    settle();
}

// Moves past empty and unmade shards, so the iterator stands on an entry or, at shard kShards and
// slot 0, at the end. Entries come by shard and slot, not in key order.
void SyncIndex::const_iterator::settle()
{
    while (shard_ < kShards && slot_ >= index_->shardSize(shard_)) {
        ++shard_;
        slot_ = 0;
    }
}

SyncIndex::value_type SyncIndex::const_iterator::operator*() const
{
    const IndexEntry e = index_->entryAt(shard_, slot_);
    // The key is copied, since its view may point into e, which ends here.
    return {std::string(e.key()), e.asset()};
}

SyncIndex::const_iterator& SyncIndex::const_iterator::operator++()
{
    ++slot_;
    settle();
    return *this;
}

// --------------------------------------------------------------- the index

SyncIndex::SyncIndex() : shards_(kShards), devices_(std::make_shared<Devices>()) {}

// A key that reads as a digest is compared and stored as 32 bytes, any other as text. hashOfSlot
// must arrive at the same hash, or entries would be lost when a table is rebuilt.
SyncIndex::Key SyncIndex::keyOf(std::string_view text)
{
    Key k;
    k.text = text;
    const auto digest = digestFromHex(text);
    k.hex = digest.has_value();
    if (digest)
        k.bytes = *digest;
    k.hash = k.hex ? hashOfBytes(k.bytes) : hashOfText(text);
    return k;
}

namespace {

std::uint64_t hashOfSlot(const Slot& slot, const char* text)
{
    return (slot.flags & kKeyText) ? hashOfText(textsOf(slot, text).key) : hashOfBytes(slot.key);
}

// The table must have a free place, or the search would not end. It does not look for an equal
// key; that is for the caller to rule out.
void placeInTable(std::vector<std::uint32_t>& table, std::uint64_t hash, std::uint32_t slot)
{
    const std::size_t mask = table.size() - 1;
    std::size_t at = (hash >> 32) & mask;
    while (table[at])
        at = (at + 1) & mask;
    table[at] = slot + 1;
}

} // namespace

// Gives the slot's number, or -1. The first free place ends the search: no entry is ever taken out
// of the table, so none can lie beyond a gap. At least a quarter of the places are free, so a gap
// is always met.
std::ptrdiff_t SyncIndex::findIn(const Shard& shard, const Key& key)
{
    if (shard.table.empty())
        return -1;
    const std::size_t mask = shard.table.size() - 1;
    for (std::size_t at = (key.hash >> 32) & mask;; at = (at + 1) & mask) {
        const std::uint32_t e = shard.table[at];
        if (!e)
            return -1;
        const Slot& s = shard.slots[e - 1];
        if (key.hex) {
            // The key bytes of a slot whose key is text mean nothing, so the flag is checked as
            // well.
            if (!(s.flags & kKeyText) && s.key == key.bytes)
                return e - 1;
        } else if ((s.flags & kKeyText) && textsOf(s, shard.text.data()).key == key.text) {
            return e - 1;
        }
    }
}

// Adds the entry or overwrites the one with this key; true means added. The shard must come from
// writable(), and device must be the code of asset.deviceID, or kTextDevice to store the id as
// text.
std::pair<IndexRef, bool> SyncIndex::assignIn(Shard& shard, std::size_t shardIndex, const Key& key,
                                              const AssetFields& asset, std::uint16_t device)
{
    Slot s{};
    s.key = key.bytes;
    s.size = asset.size;
    s.receivedAt = asset.receivedAt.time_since_epoch().count();
    s.takenAt = asset.takenAt ? asset.takenAt->time_since_epoch().count() : 0;
    s.device = device;
    s.kind = static_cast<std::uint8_t>(asset.kind);
    s.flags = static_cast<std::uint8_t>((asset.takenAt ? kTaken : 0) | (asset.filePath ? kFilePath : 0)
                                        | (asset.photosID ? kPhotosID : 0) | (key.hex ? 0 : kKeyText)
                                        | (asset.hash != key.text ? kHashText : 0));

    const std::size_t textAt = shard.text.size();
    // An upper bound: every text as if stored, and six lengths of at most ten bytes, which is what
    // 64 bits take at seven a byte. Checked before anything is appended, so that offsets fit in 32
    // bits and a throw leaves the text as it was.
    std::size_t need = asset.name.size() + asset.filePath.value_or("").size() + asset.photosID.value_or("").size()
        + asset.deviceID.size() + key.text.size() + asset.hash.size() + 6 * 10;
    if (textAt + need > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("sync index shard too large");
    s.text = static_cast<std::uint32_t>(textAt);
    putText(shard.text, asset.name);
    if (asset.filePath)
        putText(shard.text, *asset.filePath);
    if (asset.photosID)
        putText(shard.text, *asset.photosID);
    if (device == kTextDevice)
        putText(shard.text, asset.deviceID);
    if (!key.hex)
        putText(shard.text, key.text);
    if (s.flags & kHashText)
        putText(shard.text, asset.hash);

    if (const std::ptrdiff_t at = findIn(shard, key); at >= 0) {
        // The slot keeps its number, so the table and any IndexRef to it stay right. The old texts
        // lie unused until compactShard.
        shard.slots[static_cast<std::size_t>(at)] = s;
        shard.holes = true;
        return {{static_cast<std::uint32_t>(shardIndex), static_cast<std::uint32_t>(at)}, false};
    }
    if (shard.slots.size() >= std::numeric_limits<std::uint32_t>::max() - 1)
        throw std::length_error("sync index shard too large");
    const auto slot = static_cast<std::uint32_t>(shard.slots.size());
    shard.slots.push_back(s);
    // The new slot is already counted. Sizing for twice the slots keeps rebuilds rare: the 7th
    // entry takes a table from 8 places to 32, which lasts until the 25th.
    if (shard.table.size() * 3 < shard.slots.size() * 4) {
        std::vector<std::uint32_t> table(tableSizeFor(shard.slots.size() * 2));
        // Only the earlier slots; the new one is placed below, whether or not the table was
        // rebuilt.
        for (std::uint32_t i = 0; i < slot; ++i)
            placeInTable(table, hashOfSlot(shard.slots[i], shard.text.data()), i);
        shard.table = std::move(table);
    }
    placeInTable(shard.table, key.hash, slot);
    return {{static_cast<std::uint32_t>(shardIndex), slot}, true};
}

// Gives the id's code, adding the id when it is new. Codes run from 0 to 65534; once they are used
// up, further ids get kTextDevice and are stored with each entry.
std::uint16_t SyncIndex::deviceCode(std::string_view id)
{
    if (const auto it = devices_->codes.find(id); it != devices_->codes.end())
        return it->second;
    if (devices_->ids.size() >= kTextDevice)
        return kTextDevice;
    // Copied before the change when another index shares the table. The copy has each id at its
    // old code, so slots in shards that are still shared read the same with either table.
    if (devices_.use_count() > 1)
        devices_ = std::make_shared<Devices>(*devices_);
    else
        std::atomic_thread_fence(std::memory_order_acquire);
    const auto code = static_cast<std::uint16_t>(devices_->ids.size());
    devices_->ids.emplace_back(id);
    devices_->codes.emplace(std::string(id), code);
    return code;
}

// The shard to write to: made when missing, and copied when another index holds it too, so that
// the other keeps the entries it had.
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

std::size_t SyncIndex::shardSize(std::size_t shard) const
{
    const auto& s = shards_[shard];
    return s ? s->slots.size() : 0;
}

IndexEntry SyncIndex::entryAt(std::size_t shard, std::size_t slot) const
{
    const Shard& s = *shards_[shard];
    return IndexEntry(s.slots[slot], s.text.data(), devices_->ids);
}

std::optional<IndexEntry> SyncIndex::entry(IndexRef ref) const
{
    // A ref from before clear() may lie outside the shard now, and entryAt does not check.
    if (ref.shard >= kShards || ref.slot >= shardSize(ref.shard))
        return std::nullopt;
    return entryAt(ref.shard, ref.slot);
}

bool SyncIndex::contains(std::string_view key) const
{
    const Key k = keyOf(key);
    const auto& s = shards_[k.shard()];
    return s && findIn(*s, k) >= 0;
}

std::optional<IndexEntry> SyncIndex::entry(std::string_view key) const
{
    const Key k = keyOf(key);
    const auto& s = shards_[k.shard()];
    if (!s)
        return std::nullopt;
    const std::ptrdiff_t at = findIn(*s, k);
    if (at < 0)
        return std::nullopt;
    return IndexEntry(s->slots[static_cast<std::size_t>(at)], s->text.data(), devices_->ids);
}

std::optional<ReceivedAsset> SyncIndex::find(std::string_view key) const
{
    if (const auto e = entry(key))
        return e->asset();
    return std::nullopt;
}

ReceivedAsset SyncIndex::at(std::string_view key) const
{
    if (const auto e = entry(key))
        return e->asset();
    throw std::out_of_range("not in the sync index: " + std::string(key));
}

IndexRef SyncIndex::insert_or_assign(std::string_view key, const AssetFields& asset)
{
    const Key k = keyOf(key);
    const std::uint16_t device = deviceCode(asset.deviceID);
    const auto [ref, added] = assignIn(writable(k.shard()), k.shard(), k, asset, device);
    // Overwriting an entry leaves the count as it is.
    size_ += added ? 1 : 0;
    return ref;
}

bool SyncIndex::emplace(std::string_view key, const ReceivedAsset& asset)
{
    if (contains(key))
        return false;
    insert_or_assign(key, asset);
    return true;
}

void SyncIndex::clear()
{
    for (auto& s : shards_)
        s.reset();
    // No slot of this index refers to the old codes any more, so numbering starts again at 0.
    devices_ = std::make_shared<Devices>();
    size_ = 0;
}

void SyncIndex::recount()
{
    size_ = 0;
    for (const auto& s : shards_)
        size_ += s ? s->slots.size() : 0;
}

// Rebuilds a shard without spare room or unused text. Slots keep their order, so the table is
// copied unchanged and each IndexRef still holds; only text offsets move. If the first 40 bytes
// are unused, the first slot's texts go from offset 40 to 0.
void SyncIndex::compactShard(std::size_t shard)
{
    const auto& old = shards_[shard];
    if (!old)
        return;
    // Everything of the shard is made anew, at its size: blocks made while
    // growing lie among freed ones, which then could not go back to the
    // system whole.
    auto fresh = std::make_shared<Shard>();
    fresh->slots.reserve(old->slots.size());
    fresh->slots = old->slots;
    fresh->table.reserve(old->table.size());
    fresh->table = old->table;
    fresh->text.reserve(old->text.size());
    if (!old->holes) {
        fresh->text = old->text;
    } else {
        // Only the live texts, each entry's in their order.
        for (Slot& slot : fresh->slots) {
            const char* from = old->text.data() + slot.text;
            const char* to = textsOf(slot, old->text.data()).end;
            slot.text = static_cast<std::uint32_t>(fresh->text.size());
            fresh->text.insert(fresh->text.end(), from, to);
        }
        fresh->text.shrink_to_fit();
    }
    // Comes last, because old refers to this very pointer and its text is read until here.
    shards_[shard] = std::move(fresh);
}

// ----------------------------------------------------------------- Filling

SyncIndex::Filling::Filling(SyncIndex& index) : index_(index), shardLocks_(new std::mutex[kShards]) {}

// assign() leaves size_ alone, so it is counted here. All threads must be done by now, as
// recount() takes no lock.
SyncIndex::Filling::~Filling() { index_.recount(); }

// Returns whether the key was new. A Lane belongs to one thread, since its device list is read and
// extended without a lock; a code remembered there stays valid because codes do not change.
bool SyncIndex::Filling::assign(Lane& lane, std::string_view key, const AssetFields& asset)
{
    std::uint16_t device = kTextDevice;
    const auto known = std::find_if(lane.devices.begin(), lane.devices.end(),
                                    [&](const auto& d) { return d.first == asset.deviceID; });
    if (known != lane.devices.end()) {
        device = known->second;
    } else {
        {
            // Released before the shard lock is taken: no thread holds both here, so they cannot
            // block each other in a circle.
            std::lock_guard lock(devicesLock_);
            device = index_.deviceCode(asset.deviceID);
        }
        // A file of many devices keeps the lane short; the table answers the rest.
        if (lane.devices.size() < 32)
            lane.devices.emplace_back(std::string(asset.deviceID), device);
    }
    // Hashed before locking, so that threads wait only for work on the same shard.
    const Key k = keyOf(key);
    std::lock_guard lock(shardLocks_[k.shard()]);
    return index_.assignIn(index_.writable(k.shard()), k.shard(), k, asset, device).second;
}

} // namespace tavro
