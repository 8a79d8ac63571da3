/*
 * Loads a JSON object of received assets into a sharded hash map, builds a set of name-and-size
 * keys from it and encodes the map back to JSON. Threads divide the work by shard number, so a
 * shard has one writer and filling takes no lock. readIndexFile cuts the text into runs, parses
 * them, fills the shards and then counts the entries; NameSizeKeys::of and writeIndexFile choose
 * their number of threads by that count. Encoding may run on several threads, but one writer
 * thread puts the pieces into the file in shard order.
 */
#pragma once
// The sync index as the app kept it before it was made compact: a map of
// ReceivedAsset values in 16,384 copy-on-write shards, its name-and-size keys
// as a set of strings, read by mapping the whole file and parsing it in one
// run per thread, and written by the same byte writer. Kept here, frozen,
// only so that bench_model_index prints the old form's figures beside the new
// one's in the same run. Reads only what bench_model_index writes: anything
// else is reported, not read.

#include "platform/AtomicFileWriter.h"
#include "state/JsonCoding.h"
#include "state/Records.h"

#include <simdjson.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavro::before {

// Copying an index copies the shard pointers, so both share the maps until one writes to a shard.
// A null pointer stands for an empty shard.
class SyncIndex {
public:
    using Shard = std::unordered_map<std::string, ReceivedAsset>;
    static constexpr std::size_t kShards = 16384;

    SyncIndex() : shards_(kShards) {}

    std::size_t size() const { return size_; }
    std::size_t shardOf(std::string_view hash) const { return std::hash<std::string_view>{}(hash) % kShards; }
    bool contains(const std::string& hash) const
    {
        const auto& s = shards_[shardOf(hash)];
        return s && s->count(hash);
    }
    template <class F> void forEachInShard(std::size_t shard, F f) const
    {
        if (const auto& s = shards_[shard])
            for (const auto& [hash, asset] : *s)
                f(hash, asset);
    }
    // The shard must be shardOf(hash), or contains() will look elsewhere. size_ is left alone, so
    // threads filling different shards share no variable; call recount() when they have finished.
    void assignInShard(std::size_t shard, std::string hash, ReceivedAsset asset)
    {
        writable(shard).insert_or_assign(std::move(hash), std::move(asset));
    }
    void reserve(std::size_t entries)
    {
        for (std::size_t i = 0; i < kShards; ++i)
            writable(i).reserve(entries / kShards + 1);
    }
    void recount()
    {
        size_ = 0;
        for (const auto& s : shards_)
            size_ += s ? s->size() : 0;
    }

private:
    Shard& writable(std::size_t shard)
    {
        auto& s = shards_[shard];
        // A shard that a copy of the index still points to is cloned before the write, so the copy
        // keeps its contents.
        if (!s)
            s = std::make_shared<Shard>();
        else if (s.use_count() > 1)
            s = std::make_shared<Shard>(*s);
        return *s;
    }

    std::vector<std::shared_ptr<Shard>> shards_;
    std::size_t size_ = 0;
};

inline std::size_t threadsFor(std::size_t entries, std::size_t most)
{
    // hardware_concurrency() may return 0, which the clamp raises to 1. With most = 8, 19,999
    // entries stay on one thread; 20,000 get up to 8.
    return entries < 20'000 ? 1 : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, most);
}

// The jthreads join when the vector is destroyed, so work has finished on all threads at return
// and may capture the caller's locals by reference.
inline void onThreads(std::size_t threads, const std::function<void(std::size_t)>& work)
{
    std::vector<std::jthread> workers;
    for (std::size_t i = 1; i < threads; ++i)
        workers.emplace_back(work, i);
    work(0);
}

class NameSizeKeys {
public:
    // Two passes avoid a lock. First each thread collects the keys of its own range of index
    // shards in its own vector; then each walks all the vectors and takes the keys whose set falls
    // to it. Assets with equal name and size end up as one key.
    static NameSizeKeys of(const SyncIndex& index)
    {
        const std::size_t parts = threadsFor(index.size(), 8);
        struct Key {
            std::string text;
            std::size_t shard;
        };
        std::vector<std::vector<Key>> made(parts);
        onThreads(parts, [&](std::size_t part) {
            for (std::size_t s = part * SyncIndex::kShards / parts; s < (part + 1) * SyncIndex::kShards / parts; ++s)
                index.forEachInShard(s, [&](const std::string&, const ReceivedAsset& a) {
                    std::string key = nameSizeKey(a.name, a.size);
                    const std::size_t shard = shardOf(key);
                    made[part].push_back({std::move(key), shard});
                });
        });
        NameSizeKeys out;
        for (auto& s : out.shards_)
            s.reserve(index.size() / kShards + 16);
        onThreads(parts, [&](std::size_t part) {
            for (auto& keys : made)
                for (auto& key : keys)
                    if (key.shard % parts == part)
                        out.shards_[key.shard].insert(std::move(key.text));
        });
        return out;
    }
    std::size_t count(const std::string& key) const { return shards_[shardOf(key)].count(key); }

private:
    static constexpr std::size_t kShards = 64;
    static std::size_t shardOf(const std::string& key) { return (std::hash<std::string>{}(key) >> 40) % kShards; }
    std::array<std::unordered_set<std::string>, kShards> shards_;
};

// ------------------------------------------------------------------ reading

namespace dom = simdjson::dom;

inline bool readString(dom::element value, std::string& out)
{
    std::string_view s;
    if (value.get_string().get(s))
        return false;
    out.assign(s);
    return true;
}

inline bool readDate(dom::element value, Date& out)
{
    std::string_view s;
    if (value.get_string().get(s))
        return false;
    const auto date = parseISODate(s);
    out = date.value_or(Date{});
    return date.has_value();
}

// Unknown members are skipped and absent ones leave their field as it was; a known member of the
// wrong type fails the asset. The optionals are emplaced before they are read, so a null there is
// a failure too, not an empty optional.
inline bool readAsset(dom::element value, ReceivedAsset& a)
{
    dom::object object;
    if (value.get_object().get(object))
        return false;
    for (const dom::key_value_pair member : object) {
        const dom::element v = member.value;
        const std::string_view key = member.key;
        bool ok = true;
        if (key == "hash")
            ok = readString(v, a.hash);
        else if (key == "size")
            ok = !v.get_int64().get(a.size);
        else if (key == "name")
            ok = readString(v, a.name);
        else if (key == "kind") {
            std::string_view raw;
            const auto k = v.get_string().get(raw) ? std::nullopt : assetKindFromRaw(raw);
            ok = k.has_value();
            a.kind = k.value_or(AssetKind::photo);
        } else if (key == "deviceID")
            ok = readString(v, a.deviceID);
        else if (key == "takenAt")
            ok = readDate(v, a.takenAt.emplace());
        else if (key == "receivedAt")
            ok = readDate(v, a.receivedAt);
        else if (key == "photosID")
            ok = readString(v, a.photosID.emplace());
        else if (key == "filePath")
            ok = readString(v, a.filePath.emplace());
        if (!ok)
            return false;
    }
    return true;
}

// Key and value point into the parser that produced them, which must outlive them. The shard is
// worked out while parsing, so the filling threads need not hash keys.
struct Member {
    std::string_view key;
    dom::element value;
    std::size_t shard;
};
using Members = std::vector<Member>;

inline bool parseMembers(dom::parser& parser, const simdjson::padded_string_view text, const SyncIndex& index,
                         Members& out)
{
    if (parser.allocate(text.size(), 64))
        return false;
    dom::element root;
    dom::object members;
    if (parser.parse(text).get(root) || root.get_object().get(members))
        return false;
    out.reserve(members.size());
    for (const dom::key_value_pair member : members)
        out.push_back({member.key, member.value, index.shardOf(member.key)});
    return true;
}

// The whole file mapped, then one run per thread copied out and parsed, then
// the shards filled on threads: the document, its runs, the parsed runs and
// the index are all held at once.
inline std::optional<SyncIndex> readIndexFile(const std::filesystem::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return std::nullopt;
    const auto size = static_cast<std::size_t>(st.st_size);
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // Whole pages for the text and the padding simdjson may read past its end. With 4,096-byte
    // pages and 64 bytes of padding, 8,192 bytes need (8,192 + 64 + 4,095) / 4,096 = 3 pages.
    const std::size_t mapped = (size + simdjson::SIMDJSON_PADDING + page - 1) / page * page;
    // Anonymous zero pages are reserved first and the file is mapped over their start. Otherwise a
    // file ending on a page boundary would have no readable padding behind it.
    void* base = ::mmap(nullptr, mapped, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ::mmap(base, size, PROT_READ, MAP_PRIVATE | MAP_FIXED | MAP_POPULATE, fd, 0);
    ::close(fd);
    const std::unique_ptr<void, std::function<void(void*)>> unmap(base, [&](void* p) { ::munmap(p, mapped); });
    const simdjson::padded_string_view text(static_cast<const char*>(base), size, size + simdjson::SIMDJSON_PADDING);

    SyncIndex index;
    const std::size_t threads = threadsFor(size / 300, 8);
    std::vector<std::size_t> cuts;
    for (std::size_t i = 1; i < threads; ++i) {
        // A cut is the quote that opens a key, found by the end of the object before it: in
        // {"a":{},"b":{}} the match is at 6, the cut at 8. Searching from the last cut on keeps
        // two cuts off one boundary.
        const std::size_t at =
            std::string_view(text).find("},\"", std::max(size * i / threads, cuts.empty() ? 0 : cuts.back()));
        if (at == std::string_view::npos)
            break;
        cuts.push_back(at + 2);
    }
    const std::size_t count = cuts.size() + 1;
    std::vector<dom::parser> parsers(count);
    std::vector<Members> runs(count);
    std::vector<simdjson::padded_string> pieces(count);
    std::atomic<bool> failed = false;
    onThreads(count, [&](std::size_t run) {
        const std::size_t from = run == 0 ? 0 : cuts[run - 1];
        // The comma before the next cut is left out and the missing braces are added, so each run
        // parses alone: the example gives {"a":{}} and {"b":{}}.
        const std::size_t to = run == cuts.size() ? size : cuts[run] - 1;
        const bool open = run > 0, close = run < cuts.size();
        simdjson::padded_string piece(to - from + open + close);
        char* p = piece.data();
        if (open)
            *p++ = '{';
        std::memcpy(p, text.data() + from, to - from);
        if (close)
            p[to - from] = '}';
        pieces[run] = std::move(piece);
        if (!parseMembers(parsers[run], pieces[run], index, runs[run]))
            failed = true;
    });
    if (failed)
        return std::nullopt;
    std::size_t entries = 0;
    for (const auto& run : runs)
        entries += run.size();
    index.reserve(entries);
    const std::size_t fillers = threadsFor(entries, 8);
    onThreads(fillers, [&](std::size_t part) {
        for (const auto& run : runs)
            for (const auto& [key, value, shard] : run) {
                // All fillers walk all runs but take only their own shards, so no map has two
                // writers. Runs are walked in file order, so the later of two equal keys stays.
                if (shard % fillers != part)
                    continue;
                ReceivedAsset asset;
                if (!readAsset(value, asset))
                    failed = true;
                index.assignInShard(shard, std::string(key), std::move(asset));
            }
    });
    if (failed)
        return std::nullopt;
    // assignInShard does not count, so size() would still be 0 here.
    index.recount();
    return index;
}

// ------------------------------------------------------------------ writing

// Plain text goes out as it is, eight bytes at a time checked.
inline bool isPlain(std::string_view s)
{
    constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    const char* p = s.data();
    std::size_t n = s.size();
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t x;
        std::memcpy(&x, p, 8);
        const std::uint64_t quote = x ^ (ones * '"'), backslash = x ^ (ones * '\\');
        // A byte's high bit ends up set for a control character, a quote, a backslash or a
        // non-ASCII byte. A quote, 0x22, XORs to 0, and 0 - 1 sets the bit; an 'A', 0x41, gives
        // 0x63, and 0x62 & ~0x63 leaves it clear. A borrow reaches the next byte only from one
        // that already matched, so the answer for the eight is exact.
        if ((((x - ones * 0x20) & ~x) | ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | x) & highs)
            return false;
    }
    for (; n > 0; ++p, --n) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80)
            return false;
    }
    return true;
}

inline void putString(std::string& out, std::string_view s)
{
    if (!isPlain(s)) {
        JsonWriter::appendEscaped(out, s);
        return;
    }
    out += '"';
    out += s;
    out += '"';
}

inline void putDate(std::string& out, Date date)
{
    char buf[20];
    formatISODateInto(date, buf);
    out += '"';
    out.append(buf, sizeof buf);
    out += '"';
}

inline void putEntry(std::string& out, const std::string& key, const ReceivedAsset& a)
{
    // Each entry brings its own comma, so pieces encoded apart can simply be joined. Empty
    // optionals are left out, as readAsset would refuse a null.
    out += ',';
    putString(out, key);
    out += ":{\"hash\":";
    putString(out, a.hash);
    out += ",\"size\":";
    char n[24];
    out.append(n, static_cast<std::size_t>(std::to_chars(n, n + sizeof n, a.size).ptr - n));
    out += ",\"name\":";
    putString(out, a.name);
    out += ",\"kind\":\"";
    out += rawValue(a.kind);
    out += "\",\"deviceID\":";
    putString(out, a.deviceID);
    if (a.takenAt) {
        out += ",\"takenAt\":";
        putDate(out, *a.takenAt);
    }
    out += ",\"receivedAt\":";
    putDate(out, a.receivedAt);
    if (a.photosID) {
        out += ",\"photosID\":";
        putString(out, *a.photosID);
    }
    if (a.filePath) {
        out += ",\"filePath\":";
        putString(out, *a.filePath);
    }
    out += '}';
}

// Runs of shards encoded on 4 threads, written in order as they are done.
inline bool writeIndexFile(const std::filesystem::path& path, const SyncIndex& index)
{
    AtomicFileWriter file(path, 0600);
    const std::size_t threads = threadsFor(index.size(), 4), pieces = threads == 1 ? 1 : 256;
    std::vector<std::string> done(pieces);
    // Touched only under the mutex: vector<bool> packs its elements, so threads setting different
    // pieces could write the same word.
    std::vector<bool> ready(pieces);
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t claimed = 0, emitted = 0;
    std::jthread writer([&] {
        file.write("{");
        for (std::size_t piece = 0; piece < pieces; ++piece) {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return ready[piece]; });
            std::string bytes = std::move(done[piece]);
            lock.unlock();
            // The first entry's comma would follow the opening brace. An empty index has nothing
            // to erase and gives {}.
            if (piece == 0 && !bytes.empty())
                bytes.erase(0, 1);
            file.write(bytes);
            lock.lock();
            ++emitted;
            changed.notify_all();
        }
        file.write("}");
    });
    onThreads(threads, [&](std::size_t) {
        for (;;) {
            std::unique_lock lock(mutex);
            // Keeps encoders within 2 * threads pieces of the writer, 8 with 4 threads, which
            // bounds the text held in memory. Pieces are claimed in order, so the one the writer
            // waits for is claimed or can be.
            changed.wait(lock, [&] { return claimed == pieces || claimed < emitted + 2 * threads; });
            if (claimed == pieces)
                return;
            const std::size_t piece = claimed++;
            lock.unlock();
            std::string out;
            for (std::size_t s = piece * SyncIndex::kShards / pieces; s < (piece + 1) * SyncIndex::kShards / pieces;
                 ++s)
                index.forEachInShard(s, [&](const std::string& key, const ReceivedAsset& a) { putEntry(out, key, a); });
            lock.lock();
            done[piece] = std::move(out);
            ready[piece] = true;
            changed.notify_all();
        }
    });
    // The closing brace must be written before commit().
    writer.join();
    return !file.commit();
}

} // namespace tavro::before
