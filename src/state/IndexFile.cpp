// "index.json" at a million entries: written in pieces by a writer made for
// this one shape, read with simdjson. The general JsonReader/JsonWriter pair
// stays the reference: every byte written here is what JsonWriter writes, and
// the reader falls back on JsonReader for anything it cannot vouch for, so
// both accept exactly the same files and read them to the same values.

#include "StateFiles.h"

#include "JsonCoding.h"
#include "StateFileReading.h"
#include "platform/AtomicFileWriter.h"
#include "platform/Sha256.h"

#include <simdjson.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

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
        const std::uint64_t special =
            ((x - ones * 0x20) & ~x) | ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | x;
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

template <std::size_t N> char* put(char* p, const char (&literal)[N])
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
void putEntry(Buffer& out, const IndexEntry& a)
{
    const std::string_view key = a.key(), hash = a.hash(), name = a.name(), device = a.deviceID();
    const auto photosID = a.photosID(), filePath = a.filePath();
    const auto takenAt = a.takenAt();
    // An escaped character takes at most 6 bytes; the rest is literals, two
    // dates and a number.
    std::size_t strings = key.size() + hash.size() + name.size() + device.size();
    strings += photosID ? photosID->size() : 0;
    strings += filePath ? filePath->size() : 0;
    char* p = out.room(6 * strings + 256);
    *p++ = ',';
    p = putString(p, key);
    p = put(p, ":{\"hash\":");
    p = putString(p, hash);
    p = put(p, ",\"size\":");
    p = std::to_chars(p, p + 24, a.size()).ptr;
    p = put(p, ",\"name\":");
    p = putString(p, name);
    p = put(p, ",\"kind\":");
    const std::string_view kind = rawValue(a.kind());
    *p++ = '"';
    std::memcpy(p, kind.data(), kind.size());
    p += kind.size();
    *p++ = '"';
    p = put(p, ",\"deviceID\":");
    p = putString(p, device);
    if (takenAt) {
        p = put(p, ",\"takenAt\":");
        p = putDate(p, *takenAt);
    }
    p = put(p, ",\"receivedAt\":");
    p = putDate(p, a.receivedAt());
    if (photosID) {
        p = put(p, ",\"photosID\":");
        p = putString(p, *photosID);
    }
    if (filePath) {
        p = put(p, ",\"filePath\":");
        p = putString(p, *filePath);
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
template <class Emit> void encodeIndexInPieces(const SyncIndex& index, Emit emit)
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
            for (std::size_t slot = 0; slot < index.shardSize(s); ++slot)
                putEntry(out, index.entryAt(s, slot));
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
//
// The document is read in pieces of a few megabytes, each parsed as an object
// of its own and put into the index at once, so that the whole document, its
// parsed form and the index are never held together: at a million entries
// the document alone is 400 MB. The pieces are cut between two members of the
// top object, found by their look ('},"' and a key); a cut in the wrong place
// (in a string, or deeper than the top object) makes the piece before it fail
// to parse. So when every piece parses, every cut was right, and the pieces'
// members are the document's. Pieces are read on several threads; when one
// fails, or a key comes again (the order of pieces decides which one wins),
// they are read again in order, each begun where the last one that parsed
// ended, and a piece that fails is taken with the next ones. What still
// fails is left to JsonReader over the whole document, for its verdict.

namespace dom = simdjson::dom;
using simdjson::dom::element_type;

// JsonReader's limit on nested arrays and objects.
constexpr std::size_t kMaxDepth = 64;
// What one thread parses at a time: its bytes, its tape and its strings.
constexpr std::size_t kPieceBytes = 4 << 20;
// How far past a piece's planned end a cut is looked for.
constexpr std::size_t kCutWindow = 64 << 10;
// A stretch that does not parse is given up on at this length: the document
// is then most likely broken, and JsonReader names the fault.
constexpr std::size_t kLongestPiece = 64 << 20;

// Whether text has an escaped surrogate that is not half of a pair (or what
// could be one): JsonReader refuses those, and its verdict is the reference.
// Pairs decode alike in both readers, so a file of escaped emoji (as Python
// writes them) is still read fast.
bool mayHoldLoneSurrogate(std::string_view text)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    // The value of the four hex digits at q, or -1.
    auto hex4 = [&](const char* q) {
        if (end - q < 4)
            return -1;
        int v = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = q[i];
            const int d = c >= '0' && c <= '9' ? c - '0'
                : c >= 'a' && c <= 'f'         ? c - 'a' + 10
                : c >= 'A' && c <= 'F'         ? c - 'A' + 10
                                               : -1;
            if (d < 0)
                return -1;
            v = v << 4 | d;
        }
        return v;
    };
    while ((p = static_cast<const char*>(std::memchr(p, '\\', static_cast<std::size_t>(end - p))))) {
        // In a run of backslashes each pair is one escaped backslash; an odd
        // one out escapes the character after the run.
        const char* run = p;
        while (p < end && *p == '\\')
            ++p;
        if ((p - run) % 2 == 0 || p == end || *p != 'u')
            continue;
        const int unit = hex4(p + 1);
        if (unit < 0xD800 || unit > 0xDFFF)
            continue;
        p += 5;
        if (unit >= 0xDC00)
            return true;
        const int low = end - p >= 2 && p[0] == '\\' && p[1] == 'u' ? hex4(p + 2) : -1;
        if (low < 0xDC00 || low > 0xDFFF)
            return true;
        p += 6;
    }
    return false;
}

bool readText(dom::element value, std::string_view& out) { return !value.get_string().get(out); }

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
bool readAsset(dom::element value, AssetFields& a)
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
            ok = readText(v, a.hash);
            seen |= hash;
        } else if (key == "size") {
            ok = !v.get_int64().get(a.size);
            seen |= size;
        } else if (key == "name") {
            ok = readText(v, a.name);
            seen |= name;
        } else if (key == "kind") {
            std::string_view raw;
            const auto k = v.get_string().get(raw) ? std::nullopt : assetKindFromRaw(raw);
            ok = k.has_value();
            if (ok)
                a.kind = *k;
            seen |= kind;
        } else if (key == "deviceID") {
            ok = readText(v, a.deviceID);
            seen |= device;
        } else if (key == "takenAt") {
            ok = readDate(v, a.takenAt.emplace());
        } else if (key == "receivedAt") {
            ok = readDate(v, a.receivedAt);
            seen |= received;
        } else if (key == "photosID") {
            ok = readText(v, a.photosID.emplace());
        } else if (key == "filePath") {
            ok = readText(v, a.filePath.emplace());
        }
        if (!ok)
            return false;
    }
    return seen == all;
}

// Thrown when the bytes of a file that could be opened cannot all be read:
// such a file counts as missing, as one that cannot be opened. Not a
// std::exception, so that it passes readStateFile's verdict on the contents.
struct Unreadable {};

// Where the document comes from.
class Source {
public:
    virtual ~Source() = default;
    virtual std::size_t size() const = 0;
    // Copies n bytes from there to out; throws Unreadable.
    virtual void copy(std::size_t from, std::size_t n, char* out) const = 0;
    // The whole document, for JsonReader; throws Unreadable.
    virtual std::string_view whole() = 0;
};

class TextSource final : public Source {
public:
    explicit TextSource(std::string_view text) : text_(text) {}
    std::size_t size() const override { return text_.size(); }
    void copy(std::size_t from, std::size_t n, char* out) const override { std::memcpy(out, text_.data() + from, n); }
    std::string_view whole() override { return text_; }

private:
    std::string_view text_;
};

// A file read piece by piece: nothing of it stays in this process's memory
// but the pieces being parsed.
class FileSource final : public Source {
public:
    // nullopt when the file is missing, not a file, or cannot be opened.
    static std::optional<FileSource> open(const std::filesystem::path& path)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return std::nullopt;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return std::nullopt;
        }
        // The file is read through once, front to back, in pieces.
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        return FileSource(fd, static_cast<std::size_t>(st.st_size));
    }

    FileSource(FileSource&& o) noexcept
        : fd_(std::exchange(o.fd_, -1)), size_(o.size_), map_(std::exchange(o.map_, nullptr)), copy_(std::move(o.copy_))
    {
    }
    FileSource& operator=(FileSource&&) = delete;
    ~FileSource() override
    {
        if (map_)
            ::munmap(map_, size_);
        if (fd_ >= 0)
            ::close(fd_);
    }

    std::size_t size() const override { return size_; }

    void copy(std::size_t from, std::size_t n, char* out) const override
    {
        for (std::size_t got = 0; got < n;) {
            const ssize_t k = ::pread(fd_, out + got, n - got, static_cast<off_t>(from + got));
            if (k < 0 && errno == EINTR)
                continue;
            if (k <= 0)
                throw Unreadable{};
            got += static_cast<std::size_t>(k);
        }
    }

    std::string_view whole() override
    {
        if (size_ == 0)
            return {};
        if (!map_ && copy_.empty()) {
            void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
            if (p != MAP_FAILED) {
                ::madvise(p, size_, MADV_SEQUENTIAL);
                map_ = static_cast<char*>(p);
            } else {
                copy_.resize(size_);
                copy(0, size_, copy_.data());
            }
        }
        return map_ ? std::string_view(map_, size_) : std::string_view(copy_);
    }

private:
    FileSource(int fd, std::size_t size) : fd_(fd), size_(size) {}

    int fd_ = -1;
    std::size_t size_ = 0;
    char* map_ = nullptr;
    std::string copy_;
};

// A place between two members of the top object: a piece ends before end
// (the comma), the next one begins at next (the key's opening quote).
struct Cut {
    std::size_t end, next;
};

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// The first '}' ',' '"' in the window, spaces allowed between them, that is
// followed by a key of 64 hexadecimal digits and the '{' of its record; else
// the first of any key.
std::optional<Cut> cutIn(std::string_view w)
{
    std::optional<Cut> any;
    auto skipSpaces = [&](std::size_t i) {
        while (i < w.size() && isSpace(w[i]))
            ++i;
        return i;
    };
    for (std::size_t at = w.find('}'); at != std::string_view::npos; at = w.find('}', at + 1)) {
        const std::size_t comma = skipSpaces(at + 1);
        if (comma >= w.size() || w[comma] != ',')
            continue;
        const std::size_t quote = skipSpaces(comma + 1);
        if (quote >= w.size() || w[quote] != '"')
            continue;
        const Cut cut{comma, quote};
        std::size_t i = quote + 65;
        if (i < w.size() && isHashText(w.substr(quote + 1, 64)) && w[i] == '"') {
            i = skipSpaces(i + 1);
            if (i < w.size() && w[i] == ':') {
                i = skipSpaces(i + 1);
                if (i < w.size() && w[i] == '{')
                    return cut;
            }
        }
        if (!any)
            any = cut;
    }
    return any;
}

// The document as pieces between cuts.
class Pieces {
public:
    explicit Pieces(const Source& source) : source_(source)
    {
        std::string window;
        for (std::size_t at = kPieceBytes; at + kPieceBytes / 2 < source.size(); at += kPieceBytes) {
            if (!cuts_.empty() && at < cuts_.back().next)
                continue;
            window.resize(std::min(kCutWindow, source.size() - at));
            source.copy(at, window.size(), window.data());
            if (const auto cut = cutIn(window))
                cuts_.push_back({at + cut->end, at + cut->next});
        }
    }

    std::size_t count() const { return cuts_.size() + 1; }
    std::size_t from(std::size_t piece) const { return piece == 0 ? 0 : cuts_[piece - 1].next; }
    std::size_t to(std::size_t piece) const { return piece == cuts_.size() ? source_.size() : cuts_[piece].end; }
    // Bytes of pieces first to last - 1 together.
    std::size_t length(std::size_t first, std::size_t last) const { return to(last - 1) - from(first); }

    // Pieces first to last - 1 as one document, in out: in braces of its
    // own where the cuts took the document's.
    void copy(std::size_t first, std::size_t last, std::unique_ptr<char[]>& out, std::size_t& capacity,
              std::size_t& size) const
    {
        const bool open = first > 0, close = last < count();
        const std::size_t n = length(first, last);
        if (capacity < n + 2 + simdjson::SIMDJSON_PADDING) {
            capacity = std::max(n, kPieceBytes + kCutWindow) + 2 + simdjson::SIMDJSON_PADDING;
            out = std::make_unique_for_overwrite<char[]>(capacity);
        }
        char* p = out.get();
        if (open)
            *p++ = '{';
        source_.copy(from(first), n, p);
        p += n;
        if (close)
            *p++ = '}';
        size = static_cast<std::size_t>(p - out.get());
    }

private:
    const Source& source_;
    std::vector<Cut> cuts_;
};

// Reads pieces, one at a time, into their members: views of the parser's
// strings, or of strings of its own when JsonReader read the piece.
class PieceReader {
public:
    std::vector<std::pair<std::string_view, AssetFields>> members;

    // False when the pieces do not read as an object of records.
    bool read(const Pieces& pieces, std::size_t first, std::size_t last)
    {
        pieces.copy(first, last, bytes_, capacity_, size_);
        const simdjson::padded_string_view text(bytes_.get(), size_, capacity_);
        members.clear();
        owned_.clear();
        if (!mayHoldLoneSurrogate(text) && readFast(text))
            return true;
        members.clear();
        return readWithReader(text);
    }

private:
    bool readFast(const simdjson::padded_string_view text)
    {
        // Deeper documents fail here and JsonReader gives the verdict.
        if ((parser_.capacity() < text.size() || parser_.max_depth() != kMaxDepth)
            && parser_.allocate(std::max(text.size(), kPieceBytes + kCutWindow + 2), kMaxDepth))
            return false;
        dom::element root;
        dom::object object;
        if (parser_.parse(text).get(root) || root.get_object().get(object))
            return false;
        for (const dom::key_value_pair member : object) {
            AssetFields a;
            if (!readAsset(member.value, a))
                return false;
            members.emplace_back(member.key, a);
        }
        return true;
    }

    // Text that is not valid UTF-8, or holds a lone escaped surrogate.
    bool readWithReader(std::string_view text)
    {
        try {
            JsonReader r(text);
            r.beginObject();
            std::string key;
            while (r.nextKey(key)) {
                ReceivedAsset asset;
                decode(r, asset);
                owned_.emplace_back(std::move(key), std::move(asset));
            }
            r.finish();
        } catch (const DecodingError&) {
            return false;
        }
        for (const auto& [key, asset] : owned_)
            members.emplace_back(key, AssetFields::of(asset));
        return true;
    }

    std::unique_ptr<char[]> bytes_;
    std::size_t capacity_ = 0, size_ = 0;
    dom::parser parser_;
    std::vector<std::pair<std::string, ReceivedAsset>> owned_;
};

// Runs work on threads, each with its own number; the first exception it
// throws is thrown here once all have ended.
void onThreads(std::size_t threads, const std::function<void(std::size_t)>& work)
{
    std::exception_ptr failure;
    std::mutex mutex;
    auto guarded = [&](std::size_t i) {
        try {
            work(i);
        } catch (...) {
            std::lock_guard lock(mutex);
            if (!failure)
                failure = std::current_exception();
        }
    };
    {
        std::vector<std::jthread> workers;
        for (std::size_t i = 1; i < threads; ++i)
            workers.emplace_back(guarded, i);
        guarded(0);
    }
    if (failure)
        std::rethrow_exception(failure);
}

// Every piece at once, each into the index as soon as it is parsed. False
// when a piece did not read or a key came again.
bool readInParallel(const Pieces& pieces, SyncIndex& index, std::size_t threads)
{
    std::atomic<std::size_t> next = 0;
    std::atomic<bool> failed = false;
    SyncIndex::Filling filling(index);
    onThreads(threads, [&](std::size_t) {
        PieceReader reader;
        SyncIndex::Filling::Lane lane;
        for (std::size_t piece; !failed && (piece = next++) < pieces.count();) {
            if (!reader.read(pieces, piece, piece + 1)) {
                failed = true;
                return;
            }
            for (const auto& [key, asset] : reader.members)
                if (!filling.assign(lane, key, asset)) {
                    failed = true;
                    return;
                }
        }
    });
    return !failed;
}

// The pieces in order, each begun where the last one that read ended; one
// that does not read is taken with the next ones, each time twice as long.
// False when a stretch past kLongestPiece, or up to the end, does not read.
bool readInOrder(const Pieces& pieces, SyncIndex& index)
{
    PieceReader reader;
    for (std::size_t first = 0, last = 1; first < pieces.count();) {
        if (reader.read(pieces, first, last)) {
            for (const auto& [key, asset] : reader.members)
                index.insert_or_assign(key, asset);
            first = last++;
            continue;
        }
        const std::size_t length = pieces.length(first, last);
        if (last == pieces.count() || length > kLongestPiece)
            return false;
        while (last < pieces.count() && pieces.length(first, last) < 2 * length)
            ++last;
    }
    return true;
}

SyncIndex decodeIndexFrom(Source& source)
{
    const Pieces pieces(source);
    const std::size_t threads = std::min(threadsFor(source.size() / 300, kLoadingThreads), pieces.count());
    SyncIndex index;
    bool read = threads > 1 && readInParallel(pieces, index, threads);
    if (!read) {
        index.clear();
        read = readInOrder(pieces, index);
    }
    if (!read)
        return decodeIndexWithReader(source.whole());
    // What growing left over goes back, shard by shard.
    onThreads(threads, [&](std::size_t part) {
        for (std::size_t s = part; s < SyncIndex::shardCount(); s += threads)
            index.compactShard(s);
    });
    return index;
}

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
    r.beginObject();
    std::string hash;
    while (r.nextKey(hash)) {
        ReceivedAsset asset;
        decode(r, asset);
        index.insert_or_assign(hash, asset);
    }
    r.finish();
    return index;
}

SyncIndex decodeIndex(std::string_view text)
{
    TextSource source(text);
    return decodeIndexFrom(source);
}

SyncIndex readIndexFile(const std::filesystem::path& path)
{
    try {
        SyncIndex index = readStateFile<SyncIndex>(
            path, [&] { return FileSource::open(path); }, [](FileSource& source) { return decodeIndexFrom(source); });
        // The shards grew by many blocks since freed: their pages go back to
        // the system (about a fifth of the index at a million entries).
        ::malloc_trim(0);
        return index;
    } catch (const Unreadable&) {
        return SyncIndex();
    }
}

} // namespace tavro
