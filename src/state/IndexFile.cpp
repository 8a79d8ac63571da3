// "index.json" at a million entries: written in pieces by a writer made for
// this one shape, read with simdjson. The general JsonReader/JsonWriter pair
// stays the reference: every byte written here is what JsonWriter writes, and
// the reader falls back on JsonReader for anything it cannot vouch for, so
// both accept exactly the same files and read them to the same values.

#include "StateFiles.h"

#include "JsonCoding.h"
#include "StateFileReading.h"
#include "platform/AtomicFileWriter.h"

#include <simdjson.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <condition_variable>
#include <thread>
#include <utility>
#include <vector>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavro {
namespace {

// ------------------------------------------------------------------ writing

// Whether s can be written between quotes as it is: no control character,
// quote, backslash or byte past ASCII (those take JsonWriter's careful path).
bool isPlain(std::string_view s)
{
    constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    const char* p = s.data();
    std::size_t n = s.size();
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t x;
        std::memcpy(&x, p, 8);
        const std::uint64_t quote = x ^ (ones * '"'), backslash = x ^ (ones * '\\');
        const std::uint64_t special = ((x - ones * 0x20) & ~x) | ((quote - ones) & ~quote)
                                      | ((backslash - ones) & ~backslash) | x;
        if (special & highs)
            return false;
    }
    for (; n > 0; ++p, --n) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80)
            return false;
    }
    return true;
}

// An output buffer that is written through a pointer, room made first.
class Buffer {
public:
    char* room(std::size_t n)
    {
        if (capacity_ - size_ < n)
            grow(size_ + n);
        return data_.get() + size_;
    }
    void done(char* end) { size_ = static_cast<std::size_t>(end - data_.get()); }
    std::size_t size() const { return size_; }
    std::string_view view() const { return {data_.get(), size_}; }
    void clear() { size_ = 0; }

private:
    void grow(std::size_t need)
    {
        const std::size_t capacity = std::max(need, capacity_ * 2);
        auto bigger = std::make_unique_for_overwrite<char[]>(capacity);
        if (size_)
            std::memcpy(bigger.get(), data_.get(), size_);
        data_ = std::move(bigger);
        capacity_ = capacity;
    }

    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0, capacity_ = 0;
};

template <std::size_t N>
char* put(char* p, const char (&literal)[N])
{
    std::memcpy(p, literal, N - 1);
    return p + N - 1;
}

char* putString(char* p, std::string_view s)
{
    if (isPlain(s)) {
        *p++ = '"';
        std::memcpy(p, s.data(), s.size());
        p += s.size();
        *p++ = '"';
        return p;
    }
    thread_local std::string escaped;
    escaped.clear();
    JsonWriter::appendEscaped(escaped, s);
    std::memcpy(p, escaped.data(), escaped.size());
    return p + escaped.size();
}

char* putDate(char* p, Date date)
{
    char buf[20];
    formatISODateInto(date, buf);
    *p++ = '"';
    std::memcpy(p, buf, sizeof buf);
    p += sizeof buf;
    *p++ = '"';
    return p;
}

// One member of the index object after a comma, with the keys in the order
// encode() uses.
void putEntry(Buffer& out, const std::string& key, const ReceivedAsset& a)
{
    // An escaped character takes at most 6 bytes; the rest is literals, two
    // dates and a number.
    std::size_t strings = key.size() + a.hash.size() + a.name.size() + a.deviceID.size();
    strings += a.photosID ? a.photosID->size() : 0;
    strings += a.filePath ? a.filePath->size() : 0;
    char* p = out.room(6 * strings + 256);
    *p++ = ',';
    p = putString(p, key);
    p = put(p, ":{\"hash\":");
    p = putString(p, a.hash);
    p = put(p, ",\"size\":");
    p = std::to_chars(p, p + 24, a.size).ptr;
    p = put(p, ",\"name\":");
    p = putString(p, a.name);
    p = put(p, ",\"kind\":");
    const std::string_view kind = rawValue(a.kind);
    *p++ = '"';
    std::memcpy(p, kind.data(), kind.size());
    p += kind.size();
    *p++ = '"';
    p = put(p, ",\"deviceID\":");
    p = putString(p, a.deviceID);
    if (a.takenAt) {
        p = put(p, ",\"takenAt\":");
        p = putDate(p, *a.takenAt);
    }
    p = put(p, ",\"receivedAt\":");
    p = putDate(p, a.receivedAt);
    if (a.photosID) {
        p = put(p, ",\"photosID\":");
        p = putString(p, *a.photosID);
    }
    if (a.filePath) {
        p = put(p, ",\"filePath\":");
        p = putString(p, *a.filePath);
    }
    *p++ = '}';
    out.done(p);
}

// Threads for encoding or decoding an index of that many entries: a big one
// is mostly waiting for memory, which several threads do at once. Loading
// happens once, at start, and may take more of them than saving.
std::size_t threadsFor(std::size_t entries, std::size_t most)
{
    if (entries < 20'000)
        return 1;
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, most);
}

constexpr std::size_t kSavingThreads = 4, kLoadingThreads = 8;

// Encodes the index and hands out its bytes in order, in pieces. Runs of
// shards are encoded on several threads; only a few pieces wait at a time.
template <class Emit>
void encodeIndexInPieces(const SyncIndex& index, Emit emit)
{
    const std::size_t threads = threadsFor(index.size(), kSavingThreads);
    const std::size_t shards = index.shardCount();
    const std::size_t pieces = threads == 1 ? 1 : std::min<std::size_t>(shards, 256);
    const std::size_t window = 2 * threads;
    struct Piece {
        Buffer bytes;
        bool ready = false;
    };
    std::vector<Piece> done(pieces);
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t claimed = 0, emitted = 0;

    auto encode = [&](std::size_t piece) {
        Buffer& out = done[piece].bytes;
        for (std::size_t s = piece * shards / pieces; s < (piece + 1) * shards / pieces; ++s)
            index.forEachInShard(s, [&](const std::string& key, const ReceivedAsset& asset) { putEntry(out, key, asset); });
    };
    auto work = [&] {
        for (;;) {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return claimed == pieces || claimed < emitted + window; });
            if (claimed == pieces)
                return;
            const std::size_t piece = claimed++;
            lock.unlock();
            encode(piece);
            lock.lock();
            done[piece].ready = true;
            changed.notify_all();
        }
    };
    std::vector<std::jthread> workers;
    if (threads > 1)
        for (std::size_t i = 0; i < threads; ++i)
            workers.emplace_back(work);

    emit(std::string_view("{"));
    bool first = true;
    for (std::size_t piece = 0; piece < pieces; ++piece) {
        if (threads == 1) {
            encode(piece);
        } else {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return done[piece].ready; });
        }
        std::string_view bytes = done[piece].bytes.view();
        if (first && !bytes.empty()) {
            bytes.remove_prefix(1); // the comma before the first entry
            first = false;
        }
        if (!bytes.empty())
            emit(bytes);
        done[piece].bytes = Buffer();
        std::lock_guard lock(mutex);
        ++emitted;
        changed.notify_all();
    }
    emit(std::string_view("}"));
}

// ------------------------------------------------------------------ reading

namespace dom = simdjson::dom;
using simdjson::dom::element_type;

// JsonReader's limit on nested arrays and objects.
constexpr std::size_t kMaxDepth = 64;

// Whether text has a \u escape in the surrogate range (or what could be one
// after an escaped backslash): those are left to JsonReader, whose rules for
// pairs are the reference.
bool mayHoldEscapedSurrogate(std::string_view text)
{
    const char* p = text.data();
    const char* end = p + text.size();
    while ((p = static_cast<const char*>(std::memchr(p, '\\', static_cast<std::size_t>(end - p))))) {
        if (end - p >= 4 && p[1] == 'u' && (p[2] == 'd' || p[2] == 'D')) {
            const char c = p[3];
            if ((c >= '8' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))
                return true;
        }
        ++p;
    }
    return false;
}

bool readString(dom::element value, std::string& out)
{
    std::string_view s;
    if (value.get_string().get(s))
        return false;
    out.assign(s);
    return true;
}

bool readDate(dom::element value, Date& out)
{
    std::string_view s;
    if (value.get_string().get(s))
        return false;
    const auto date = parseISODate(s);
    if (!date)
        return false;
    out = *date;
    return true;
}

// One record, with decode()'s rules: members in order, a later one of the
// same key wins, null counts as absent, unknown keys are skipped. False when
// decode() could fail or read it otherwise.
bool readAsset(dom::element value, ReceivedAsset& a)
{
    dom::object object;
    if (value.get_object().get(object))
        return false;
    enum : unsigned { hash = 1, size = 2, name = 4, kind = 8, device = 16, received = 32, all = 63 };
    unsigned seen = 0;
    for (const dom::key_value_pair member : object) {
        const dom::element v = member.value;
        if (v.type() == element_type::NULL_VALUE)
            continue;
        const std::string_view key = member.key;
        bool ok = true;
        if (key == "hash") {
            ok = readString(v, a.hash);
            seen |= hash;
        } else if (key == "size") {
            ok = !v.get_int64().get(a.size);
            seen |= size;
        } else if (key == "name") {
            ok = readString(v, a.name);
            seen |= name;
        } else if (key == "kind") {
            std::string_view raw;
            const auto k = v.get_string().get(raw) ? std::nullopt : assetKindFromRaw(raw);
            ok = k.has_value();
            if (ok)
                a.kind = *k;
            seen |= kind;
        } else if (key == "deviceID") {
            ok = readString(v, a.deviceID);
            seen |= device;
        } else if (key == "takenAt") {
            ok = readDate(v, a.takenAt.emplace());
        } else if (key == "receivedAt") {
            ok = readDate(v, a.receivedAt);
            seen |= received;
        } else if (key == "photosID") {
            ok = readString(v, a.photosID.emplace());
        } else if (key == "filePath") {
            ok = readString(v, a.filePath.emplace());
        }
        if (!ok)
            return false;
    }
    return seen == all;
}

struct Member {
    std::string_view key;
    dom::element value;
    std::size_t shard;
};
using Members = std::vector<Member>;

// Parses text as one object and lists its members in order, each with the
// index shard its key goes to; the parser holds what they refer to. False on
// any error.
bool parseMembers(dom::parser& parser, const simdjson::padded_string_view text, const SyncIndex& index, Members& out)
{
    // Deeper documents fail here and JsonReader gives the verdict.
    if (parser.allocate(text.size(), kMaxDepth))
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

// Where text can be cut into runs of whole members: before the '"' of
// '},"' near each of parts equal shares. A cut in the wrong place (in a
// string, or deeper than the top object) makes some run fail to parse.
std::vector<std::size_t> cutsFor(std::string_view text, std::size_t parts)
{
    std::vector<std::size_t> cuts;
    for (std::size_t i = 1; i < parts; ++i) {
        const std::size_t from = std::max(text.size() * i / parts, cuts.empty() ? 0 : cuts.back());
        const std::size_t at = text.find("},\"", from);
        if (at == std::string_view::npos || at + 2 >= text.size())
            break;
        cuts.push_back(at + 2);
    }
    return cuts;
}

// The members of a big document, parsed in runs on several threads: each
// run made an object of its own. Every run starts where the one before
// ended, and one that parses ends between two members of the top object, so
// when all parse they are the document's members in order.
bool parseMembersInRuns(std::vector<dom::parser>& parsers, const simdjson::padded_string_view text,
                        const SyncIndex& index, std::vector<Members>& runs, std::size_t threads)
{
    const std::vector<std::size_t> cuts = cutsFor(text, threads);
    const std::size_t count = cuts.size() + 1;
    parsers = std::vector<dom::parser>(count);
    runs = std::vector<Members>(count);
    if (count == 1)
        return parseMembers(parsers[0], text, index, runs[0]);
    std::vector<simdjson::padded_string> pieces(count);
    std::atomic<bool> failed = false;
    auto parse = [&](std::size_t run) {
        const std::size_t from = run == 0 ? 0 : cuts[run - 1];
        const std::size_t to = run == cuts.size() ? text.size() : cuts[run] - 1; // without the comma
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
    };
    {
        std::vector<std::jthread> workers;
        for (std::size_t run = 1; run < count; ++run)
            workers.emplace_back(parse, run);
        parse(0);
    }
    if (!failed) {
        // The parsed strings live in the parsers; the pieces can go.
        return true;
    }
    parsers = std::vector<dom::parser>(1);
    runs = std::vector<Members>(1);
    return parseMembers(parsers[0], text, index, runs[0]);
}

// nullopt when JsonReader must decide.
std::optional<SyncIndex> decodeIndexFast(const simdjson::padded_string_view text)
{
    if (mayHoldEscapedSurrogate(text))
        return std::nullopt;
    SyncIndex index;
    std::vector<dom::parser> parsers;
    std::vector<Members> runs;
    if (!parseMembersInRuns(parsers, text, index, runs, threadsFor(text.size() / 300, kLoadingThreads)))
        return std::nullopt;
    std::size_t entries = 0;
    for (const auto& run : runs)
        entries += run.size();

    // Each thread takes the shards of its own: every entry of one key goes
    // to one thread, in the file's order, so the last one still wins.
    index.reserve(entries);
    const std::size_t threads = threadsFor(entries, kLoadingThreads);
    std::atomic<bool> failed = false;
    auto fill = [&](std::size_t part) {
        for (const auto& run : runs)
            for (const auto& [key, value, shard] : run) {
                if (shard % threads != part)
                    continue;
                ReceivedAsset asset;
                if (!readAsset(value, asset)) {
                    failed = true;
                    return;
                }
                index.assignInShard(shard, std::string(key), std::move(asset));
                if (failed.load(std::memory_order_relaxed))
                    return;
            }
    };
    {
        std::vector<std::jthread> workers;
        for (std::size_t part = 1; part < threads; ++part)
            workers.emplace_back(fill, part);
        fill(0);
    }
    if (failed)
        return std::nullopt;
    index.recount();
    return index;
}

// A file's bytes with simdjson's padding after them: mapped from the page
// cache where that works (no copy of a 400 MB file), else read.
class FileBytes {
public:
    // nullopt when the file is missing or cannot be read.
    static std::optional<FileBytes> read(const std::filesystem::path& path)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return std::nullopt;
        std::optional<FileBytes> out;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            out.emplace();
            if (!out->map(fd, static_cast<std::size_t>(st.st_size)) && !out->copy(fd, static_cast<std::size_t>(st.st_size)))
                out.reset();
        }
        ::close(fd);
        return out;
    }

    FileBytes() = default;
    FileBytes(FileBytes&& o) noexcept
        : map_(std::exchange(o.map_, nullptr)), mapped_(o.mapped_), size_(o.size_), copy_(std::move(o.copy_))
    {
    }
    FileBytes& operator=(FileBytes&&) = delete;
    ~FileBytes()
    {
        if (map_)
            ::munmap(map_, mapped_);
    }

    simdjson::padded_string_view padded() const
    {
        const char* p = map_ ? map_ : copy_.data();
        return simdjson::padded_string_view(p, size_, size_ + simdjson::SIMDJSON_PADDING);
    }

private:
    bool map(int fd, std::size_t size)
    {
        // Zeroed pages first, then the file over their start: the padding
        // after the file's end is readable whatever its length.
        const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        mapped_ = (size + simdjson::SIMDJSON_PADDING + page - 1) / page * page;
        void* base = ::mmap(nullptr, mapped_, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED)
            return false;
        if (size > 0
            && ::mmap(base, size, PROT_READ, MAP_PRIVATE | MAP_FIXED | MAP_POPULATE, fd, 0) == MAP_FAILED) {
            ::munmap(base, mapped_);
            return false;
        }
        map_ = static_cast<char*>(base);
        size_ = size;
        return true;
    }

    bool copy(int fd, std::size_t size)
    {
        simdjson::padded_string bytes(size);
        for (std::size_t got = 0; got < size;) {
            const ssize_t n = ::pread(fd, bytes.data() + got, size - got, static_cast<off_t>(got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            got += static_cast<std::size_t>(n);
        }
        copy_ = std::move(bytes);
        size_ = size;
        return true;
    }

    char* map_ = nullptr;
    std::size_t mapped_ = 0, size_ = 0;
    simdjson::padded_string copy_;
};

} // namespace

std::string encodeIndex(const SyncIndex& index)
{
    std::string out;
    encodeIndexInPieces(index, [&](std::string_view piece) { out.append(piece); });
    return out;
}

bool writeIndexFile(const std::filesystem::path& path, const SyncIndex& index)
{
    AtomicFileWriter file(path, 0600);
    encodeIndexInPieces(index, [&](std::string_view piece) { file.write(piece); });
    if (auto err = file.commit()) {
        logError("Could not write " + path.filename().string() + ": " + *err);
        return false;
    }
    return true;
}

SyncIndex decodeIndexWithReader(std::string_view text)
{
    JsonReader r(text);
    SyncIndex index;
    index.reserve(text.size() / 300 + 16);
    r.beginObject();
    std::string hash;
    while (r.nextKey(hash)) {
        ReceivedAsset asset;
        decode(r, asset);
        index.insert_or_assign(std::move(hash), std::move(asset));
    }
    r.finish();
    return index;
}

SyncIndex decodeIndex(std::string_view text)
{
    const simdjson::padded_string padded(text);
    if (auto index = decodeIndexFast(padded))
        return std::move(*index);
    return decodeIndexWithReader(text);
}

SyncIndex readIndexFile(const std::filesystem::path& path)
{
    return readStateFile<SyncIndex>(
        path, [&] { return FileBytes::read(path); },
        [](const FileBytes& bytes) {
            const auto text = bytes.padded();
            if (auto index = decodeIndexFast(text))
                return std::move(*index);
            return decodeIndexWithReader(text);
        });
}

} // namespace tavro
