// The compact index: every value comes back as it went in, whatever the form
// of its key or texts; snapshots keep what they were taken with; several
// threads fill one index as one would.

#include "state/SyncIndex.h"
#include "state/StateFiles.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <random>
#include <thread>

using namespace tavro;
using namespace std::chrono_literals;

namespace {

std::string describe(const ReceivedAsset& a)
{
    auto opt = [](const std::optional<std::string>& s) { return s ? "[" + *s + "]" : std::string("-"); };
    auto date = [](const std::optional<Date>& d) {
        return d ? std::to_string(d->time_since_epoch().count()) : std::string("-");
    };
    return "[" + a.hash + "] " + std::to_string(a.size) + " [" + a.name + "] " + std::string(rawValue(a.kind)) + " ["
        + a.deviceID + "] " + date(a.takenAt) + " " + date(a.receivedAt) + " " + opt(a.photosID) + " "
        + opt(a.filePath);
}

// Every entry by key, as text.
std::map<std::string, std::string> contents(const SyncIndex& index)
{
    std::map<std::string, std::string> out;
    for (const auto& [key, asset] : index)
        EXPECT_TRUE(out.emplace(key, describe(asset)).second) << "twice: " << key;
    EXPECT_EQ(out.size(), index.size());
    return out;
}

std::string hexKey(std::uint64_t n)
{
    std::mt19937_64 rng(n);
    static const char* digits = "0123456789abcdef";
    std::string h(64, '0');
    for (auto& c : h)
        c = digits[rng() & 15];
    return h;
}

ReceivedAsset plain(std::string hash)
{
    ReceivedAsset a;
    a.hash = std::move(hash);
    a.size = 2048;
    a.name = "IMG_0001.JPG";
    a.deviceID = "3f1c2a9e-5b7d-4c21-9e0f-8a6b4d2c1e7f";
    a.receivedAt = Date(std::chrono::microseconds(1'769'850'300'123'456));
    return a;
}

} // namespace

// Keys of every form, hashes that are not their key, optional texts absent or
// empty, dates to the microsecond and texts of any bytes and length.
TEST(SyncIndex, KeepsEveryValueAsGiven)
{
    const std::string hex = hexKey(1);
    std::string upper = hex;
    for (auto& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::vector<std::pair<std::string, ReceivedAsset>> cases;
    auto add = [&](std::string key, const std::function<void(ReceivedAsset&)>& change) {
        ReceivedAsset a = plain(key);
        change(a);
        cases.emplace_back(std::move(key), std::move(a));
    };
    add(hex, [](ReceivedAsset&) {});
    add(upper, [](ReceivedAsset&) {}); // not the same key as hex
    add(hex.substr(0, 63), [](ReceivedAsset&) {});
    add(hex + "0", [](ReceivedAsset&) {});
    add(std::string(63, 'a') + "g", [](ReceivedAsset&) {});
    add("", [](ReceivedAsset&) {});
    add(std::string("k\0ey", 4), [](ReceivedAsset&) {});
    add(hexKey(2), [&](ReceivedAsset& a) { a.hash = hex; }); // a hex hash not its key
    add(hexKey(3), [](ReceivedAsset& a) { a.hash = "not hex"; });
    add(hexKey(4), [](ReceivedAsset& a) { a.hash = ""; });
    add("text key", [&](ReceivedAsset& a) { a.hash = hexKey(5); });
    add(hexKey(6), [](ReceivedAsset& a) {
        a.photosID = "";
        a.filePath = "";
        a.takenAt = Date(std::chrono::microseconds(-1));
        a.kind = AssetKind::video;
    });
    add(hexKey(7), [](ReceivedAsset& a) {
        a.photosID = "CF1E2D3C-0000-4000-8000-000000000001/L0/001";
        a.filePath = "/home/user/Pictures/\xE6\x97\xA5\xE6\x9C\xAC/\xF0\x9F\x93\xB7 (2).jpg";
        a.name = "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80.heic";
        a.kind = AssetKind::screenshot;
        a.takenAt = kEarliestDate;
        a.receivedAt = kLatestDate;
    });
    add(hexKey(8), [](ReceivedAsset& a) {
        a.name = std::string("bad\xFF\xC3 \0nul", 10);
        a.deviceID = "";
        a.size = std::numeric_limits<std::int64_t>::min();
        a.receivedAt = Date(std::chrono::microseconds(std::numeric_limits<std::int64_t>::max()));
    });
    add(hexKey(9), [](ReceivedAsset& a) {
        a.size = std::numeric_limits<std::int64_t>::max();
        a.name = std::string(127, 'n');
        a.filePath = std::string(128, 'p');
        a.photosID = std::string(20'000, 'q');
        a.deviceID = std::string(300, 'd');
    });

    SyncIndex index;
    for (const auto& [key, asset] : cases)
        index.insert_or_assign(key, asset);
    ASSERT_EQ(index.size(), cases.size());
    std::map<std::string, std::string> expected;
    for (const auto& [key, asset] : cases) {
        expected.emplace(key, describe(asset));
        ASSERT_TRUE(index.contains(key)) << key;
        EXPECT_EQ(describe(index.at(key)), describe(asset)) << key;
        const auto e = index.entry(key);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->key(), key);
        EXPECT_EQ(e->hash(), asset.hash);
    }
    EXPECT_EQ(contents(index), expected);
    for (const std::string& missing : {hexKey(10), hex.substr(1), std::string("k"), std::string("Text key")})
        EXPECT_FALSE(index.contains(missing)) << missing;
    EXPECT_FALSE(index.find(hexKey(10)));
    EXPECT_THROW(index.at(hexKey(10)), std::out_of_range);

    // The same after the room is given back.
    for (std::size_t s = 0; s < SyncIndex::shardCount(); ++s)
        index.compactShard(s);
    EXPECT_EQ(contents(index), expected);
}

// A new entry under a key takes the old one's place; the texts it left
// behind go at compaction, and the entries around it stay as they were.
TEST(SyncIndex, ReplacingKeepsThePlaceAndTheCount)
{
    SyncIndex index;
    std::map<std::string, std::string> expected;
    for (std::uint64_t i = 0; i < 5'000; ++i) {
        ReceivedAsset a = plain(hexKey(i));
        a.name = "IMG_" + std::to_string(i) + ".jpg";
        index.insert_or_assign(a.hash, a);
        expected[a.hash] = describe(a);
    }
    ReceivedAsset again = plain(hexKey(17));
    again.name = "renamed.jpg";
    again.filePath = "/p/renamed.jpg";
    const IndexRef before = *[&] {
        for (std::size_t s = 0; s < SyncIndex::shardCount(); ++s)
            for (std::size_t slot = 0; slot < index.shardSize(s); ++slot)
                if (index.entryAt(s, slot).key() == again.hash)
                    return std::optional<IndexRef>(IndexRef{std::uint32_t(s), std::uint32_t(slot)});
        return std::optional<IndexRef>();
    }();
    const IndexRef after = index.insert_or_assign(again.hash, again);
    EXPECT_EQ(after.shard, before.shard);
    EXPECT_EQ(after.slot, before.slot);
    EXPECT_EQ(index.size(), 5'000u);
    EXPECT_FALSE(index.emplace(again.hash, plain(again.hash)));
    expected[again.hash] = describe(again);
    EXPECT_EQ(contents(index), expected);
    EXPECT_EQ(index.entry(after)->name(), "renamed.jpg");
    index.compactShard(after.shard);
    EXPECT_EQ(contents(index), expected);

    index.clear();
    EXPECT_TRUE(index.empty());
    EXPECT_FALSE(index.entry(after));
    EXPECT_EQ(index.begin(), index.end());
}

// A snapshot keeps the entries, texts and device ids it was taken with,
// whatever the original does next.
TEST(SyncIndex, SnapshotsDoNotSeeLaterChanges)
{
    SyncIndex index;
    for (std::uint64_t i = 0; i < 2'000; ++i)
        index.insert_or_assign(hexKey(i), plain(hexKey(i)));
    const SyncIndex snapshot = index;
    const auto taken = contents(snapshot);

    ReceivedAsset replaced = plain(hexKey(5));
    replaced.name = "other.jpg";
    replaced.deviceID = "a phone not seen before";
    index.insert_or_assign(replaced.hash, replaced);
    ReceivedAsset fresh = plain(hexKey(99'999));
    fresh.deviceID = "another new phone";
    index.insert_or_assign(fresh.hash, fresh);
    EXPECT_EQ(contents(snapshot), taken);
    EXPECT_EQ(index.size(), 2'001u);
    EXPECT_EQ(describe(index.at(replaced.hash)), describe(replaced));
    EXPECT_EQ(describe(index.at(fresh.hash)), describe(fresh));

    const SyncIndex second = index;
    index.clear();
    EXPECT_EQ(contents(snapshot), taken);
    EXPECT_EQ(second.size(), 2'001u);
    EXPECT_EQ(describe(second.at(fresh.hash)), describe(fresh));
}

// Past the table's 65,535 device ids the ids are kept with their entries.
TEST(SyncIndex, ManyDeviceIds)
{
    SyncIndex index;
    constexpr int kDevices = 70'000;
    for (int i = 0; i < kDevices; ++i) {
        ReceivedAsset a = plain(hexKey(static_cast<std::uint64_t>(i)));
        a.deviceID = "device " + std::to_string(i);
        index.insert_or_assign(a.hash, a);
    }
    for (int i = 0; i < kDevices; i += 997)
        EXPECT_EQ(index.at(hexKey(static_cast<std::uint64_t>(i))).deviceID, "device " + std::to_string(i));
    EXPECT_EQ(index.at(hexKey(kDevices - 1)).deviceID, "device " + std::to_string(kDevices - 1));
}

// Threads filling one index each put in their own keys; a key that comes a
// second time is reported once and the entry replaced.
TEST(SyncIndex, FillingFromSeveralThreads)
{
    SyncIndex index;
    constexpr int kThreads = 8, kEach = 10'000;
    std::atomic<int> again = 0;
    {
        SyncIndex::Filling filling(index);
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                SyncIndex::Filling::Lane lane;
                for (int i = 0; i < kEach; ++i) {
                    ReceivedAsset a = plain(hexKey(static_cast<std::uint64_t>(t * kEach + i)));
                    a.deviceID = "phone " + std::to_string(i % 3);
                    if (!filling.assign(lane, a.hash, AssetFields::of(a)))
                        ++again;
                }
                if (t == 0) {
                    const ReceivedAsset a = plain(hexKey(1));
                    if (!filling.assign(lane, a.hash, AssetFields::of(a)))
                        ++again;
                }
            });
    }
    EXPECT_EQ(again, 1);
    EXPECT_EQ(index.size(), std::size_t(kThreads * kEach));
    for (int i = 0; i < kThreads * kEach; i += 101)
        EXPECT_EQ(index.at(hexKey(static_cast<std::uint64_t>(i))).deviceID, "phone " + std::to_string(i % kEach % 3));
}

// The saver's case: a snapshot written on another thread while the original
// takes new entries, replacements and device ids comes out as it was taken.
TEST(SyncIndex, SnapshotWrittenWhileTheOriginalChanges)
{
    SyncIndex index;
    for (std::uint64_t i = 0; i < 50'000; ++i)
        index.insert_or_assign(hexKey(i), plain(hexKey(i)));
    const SyncIndex snapshot = index;
    const std::string expected = encodeIndex(snapshot);
    std::string written;
    std::jthread saver([&] { written = encodeIndex(snapshot); });
    for (std::uint64_t i = 0; i < 50'000; i += 7) {
        ReceivedAsset a = plain(hexKey(i % 3 ? i : 100'000 + i));
        a.deviceID = "phone " + std::to_string(i % 11);
        a.name = "changed " + std::to_string(i);
        index.insert_or_assign(a.hash, a);
    }
    saver.join();
    EXPECT_EQ(written, expected);
    EXPECT_EQ(index.at(hexKey(7)).name, "changed 7");
}
