/*
 * Tells whether a file of a given name and size is known, using open-addressed hash tables whose
 * elements point back at the index's entries. A name is folded to lower case and hashed with its
 * size; the hash picks the table and the tag, and a tag match is settled by reading the entry
 * itself. The bulk build makes the hashes on several threads and then fills the tables, while
 * single keys are put in later. Keys that cannot be a reference go to texts_, which count asks
 * first.
 */
#include "NameSizeKeys.h"

#include "HashMix.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <optional>
#include <thread>

namespace tavro {
namespace {

// A reference packs the entry's place into 32 bits.
constexpr std::uint32_t kSlotBits = 18;
static_assert(SyncIndex::kShards <= (std::size_t(1) << (32 - kSlotBits)));

// Gives nothing for a slot of 262144 or more, which would run into the shard's bits; callers then
// keep the key as text. Shard 3, slot 5 becomes 3 * 262144 + 5 = 786437.
std::optional<std::uint32_t> packed(IndexRef r)
{
    if (r.slot >= (1u << kSlotBits))
        return std::nullopt;
    return r.shard << kSlotBits | r.slot;
}

IndexRef unpacked(std::uint64_t ref)
{
    const auto p = static_cast<std::uint32_t>(ref);
    return {p >> kSlotBits, p & ((1u << kSlotBits) - 1)};
}

// The name as nameSizeKey writes it: in lower case.
std::string_view folded(std::string_view name, std::string& buf)
{
    // The result views either name or buf, so both must stay unchanged while it is in use.
    bool ascii = true, upper = false;
    for (const unsigned char c : name) {
        ascii &= c < 0x80;
        upper |= c >= 'A' && c <= 'Z';
    }
    if (ascii && !upper)
        return name;
    if (ascii) {
        buf.assign(name);
        for (auto& c : buf)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return buf;
    }
    // Beyond ASCII the lower case must be exactly the one nameSizeKey makes, or count would miss
    // the entry, so its own result is cut.
    buf = nameSizeKey(name, 0);
    buf.resize(buf.size() - 2); // without "|0"
    return buf;
}

std::uint64_t keyHash(std::string_view foldedName, std::int64_t size)
{
    return mixHash(std::hash<std::string_view>{}(foldedName)
                   ^ (static_cast<std::uint64_t>(size) * 0x9E3779B97F4A7C15ULL));
}

// The top 6 bits give 0 to 63, one for each of the kShards tables; the tag takes the low 32, so
// the two share no bits.
std::size_t shardOf(std::uint64_t hash) { return hash >> 58; }
// The set top bit keeps an element from being 0, which marks a free place.
std::uint64_t tagOf(std::uint64_t hash) { return static_cast<std::uint32_t>(hash) | 0x80000000u; }

std::size_t tableSizeFor(std::size_t used)
{
    // A power of two, so that a mask can pick the place, and at most 70% full: 11 keys fit 16
    // places (110 <= 112), 12 need 32.
    std::size_t n = 16;
    while (n * 7 < used * 10)
        n *= 2;
    return n;
}

} // namespace

// name must be in lower case already.
bool NameSizeKeys::holds(std::uint64_t ref, std::string_view name, std::int64_t size) const
{
    const auto e = index_->entry(unpacked(ref));
    thread_local std::string buf;
    return e && e->size() == size && folded(e->name(), buf) == name;
}

void NameSizeKeys::place(Shard& shard, std::uint64_t ref)
{
    // Also true of a table with no places yet, which starts at 32. The load limit leaves free
    // places, and the probing loops need one to end.
    if ((shard.used + 1) * 10 > shard.table.size() * 7) {
        std::vector<std::uint64_t> table(tableSizeFor(shard.used + 1) * 2);
        const std::size_t mask = table.size() - 1;
        for (const std::uint64_t r : shard.table)
            if (r) {
                std::size_t at = (r >> 32) & mask;
                while (table[at])
                    at = (at + 1) & mask;
                table[at] = r;
            }
        shard.table = std::move(table);
    }
    const std::size_t mask = shard.table.size() - 1;
    std::size_t at = (ref >> 32) & mask;
    for (; shard.table[at]; at = (at + 1) & mask) {
        if (shard.table[at] >> 32 != ref >> 32)
            continue;
        // The same hash: the same key only when the entries agree.
        const auto e = index_->entry(unpacked(ref));
        // A buffer of its own: holds may overwrite the thread's one while it compares.
        std::string buf;
        if (!e || holds(shard.table[at], folded(e->name(), buf), e->size()))
            return;
    }
    shard.table[at] = ref;
    ++shard.used;
}

std::size_t NameSizeKeys::count(std::string_view key) const
{
    if (!texts_.empty() && texts_.find(key) != texts_.end())
        return 1;
    // The last bar, since a name may hold one too: "a|b.jpg|10" is the name "a|b.jpg" and the size
    // 10.
    const std::size_t bar = key.rfind('|');
    if (!index_ || bar == std::string_view::npos)
        return 0;
    // Only the size as nameSizeKey writes it names an entry.
    const std::string_view sizeText = key.substr(bar + 1);
    // Writing the number again and comparing refuses other spellings: "007" reads as 7, is written
    // "7" and so matches no entry.
    std::int64_t size = 0;
    const auto [end, ec] = std::from_chars(sizeText.data(), sizeText.data() + sizeText.size(), size);
    char again[24];
    if (ec != std::errc() || end != sizeText.data() + sizeText.size()
        || std::string_view(again,
                            static_cast<std::size_t>(std::to_chars(again, again + sizeof again, size).ptr - again))
            != sizeText)
        return 0;
    const std::string_view name = key.substr(0, bar);

    const std::uint64_t h = keyHash(name, size);
    const Shard& shard = shards_[shardOf(h)];
    if (shard.table.empty())
        return 0;
    const std::uint64_t tag = tagOf(h);
    const std::size_t mask = shard.table.size() - 1;
    for (std::size_t at = tag & mask; shard.table[at]; at = (at + 1) & mask)
        if (shard.table[at] >> 32 == tag && holds(shard.table[at], name, size))
            return 1;
    return 0;
}

bool NameSizeKeys::empty() const
{
    return texts_.empty() && std::all_of(shards_.begin(), shards_.end(), [](const Shard& s) { return s.used == 0; });
}

void NameSizeKeys::add(IndexRef entry)
{
    const auto e = index_ ? index_->entry(entry) : std::nullopt;
    if (!e)
        return;
    const auto ref = packed(entry);
    if (!ref) {
        insert(nameSizeKey(e->name(), e->size()));
        return;
    }
    std::string buf;
    const std::uint64_t h = keyHash(folded(e->name(), buf), e->size());
    place(shards_[shardOf(h)], tagOf(h) << 32 | *ref);
}

void NameSizeKeys::insert(std::string key) { texts_.insert(std::move(key)); }

void NameSizeKeys::clear()
{
    for (auto& s : shards_)
        s = Shard();
    texts_.clear();
}

NameSizeKeys NameSizeKeys::of(const SyncIndex& index)
{
    NameSizeKeys out;
    out.index_ = &index;
    const std::size_t parts = index.size() < 20'000 ? 1 : std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    auto inParallel = [&](const std::function<void(std::size_t)>& work) {
        // The threads join when this vector goes, so the tables are begun only after every
        // reference is made.
        std::vector<std::jthread> workers;
        for (std::size_t part = 1; part < parts; ++part)
            workers.emplace_back(work, part);
        work(0);
    };

    // First the references, each part from its run of index shards...
    std::vector<std::array<std::vector<std::uint64_t>, kShards>> made(parts);
    std::vector<std::vector<std::string>> texts(parts);
    inParallel([&](std::size_t part) {
        const std::size_t shards = SyncIndex::shardCount();
        std::string buf;
        // The runs meet without gap or overlap: 10 shards in 4 parts split at 0, 2, 5, 7 and 10.
        for (std::size_t s = part * shards / parts; s < (part + 1) * shards / parts; ++s)
            for (std::size_t slot = 0; slot < index.shardSize(s); ++slot) {
                const IndexEntry e = index.entryAt(s, slot);
                const auto ref = packed({static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(slot)});
                if (!ref) {
                    texts[part].push_back(nameSizeKey(e.name(), e.size()));
                    continue;
                }
                const std::uint64_t h = keyHash(folded(e.name(), buf), e.size());
                made[part][shardOf(h)].push_back(tagOf(h) << 32 | *ref);
            }
    });
    // ...then into the tables, each part filling tables of its own.
    inParallel([&](std::size_t part) {
        // No two parts reach the same table, so place needs no lock.
        for (std::size_t s = part; s < kShards; s += parts) {
            std::size_t n = 0;
            for (const auto& m : made)
                n += m[s].size();
            // Sized for the references with their duplicates, so place does not have to grow it
            // here.
            out.shards_[s].table.assign(tableSizeFor(n), 0);
            for (auto& m : made) {
                for (const std::uint64_t ref : m[s])
                    out.place(out.shards_[s], ref);
                m[s] = {};
            }
        }
    });
    for (auto& t : texts)
        for (auto& key : t)
            out.insert(std::move(key));
    return out;
}

} // namespace tavro
