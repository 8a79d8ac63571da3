#include "StateFiles.h"

#include "Log.h"
#include "platform/AtomicFile.h"

#include "JsonCoding.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <sys/stat.h>

namespace tavro {
namespace {

template <class T>
std::string encodeArray(const std::vector<T>& items)
{
    std::string out;
    JsonWriter w(out);
    w.beginArray();
    for (const auto& item : items) {
        w.element();
        encode(w, item);
    }
    w.endArray();
    return out;
}

template <class T>
std::vector<T> decodeArray(std::string_view text)
{
    JsonReader r(text);
    std::vector<T> out;
    r.beginArray();
    while (r.nextElement()) {
        T item;
        decode(r, item);
        out.push_back(std::move(item));
    }
    r.finish();
    return out;
}

std::string utcStamp()
{
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
    return buf;
}

template <class T, class Decode>
T readStateFile(const std::filesystem::path& path, Decode decode)
{
    auto bytes = readWholeFile(path);
    if (!bytes)
        return T{};
    try {
        return decode(*bytes);
    } catch (const std::exception& e) {
        const std::string name = path.filename().string();
        logError("Could not read " + name + ": " + e.what());
        auto aside = moveAsideCorrupt(path);
        if (!aside.empty())
            logError("Moved the unreadable " + name + " to " + aside.string());
        return T{};
    }
}

} // namespace

std::string encodeDevices(const std::vector<PairedDevice>& devices) { return encodeArray(devices); }
std::string encodeHistory(const std::vector<HistoryEntry>& history) { return encodeArray(history); }

std::string encodeIndex(const SyncIndex& index)
{
    std::string out;
    out.reserve(index.size() * 450 + 2); // no regrowth of a 40 MB buffer
    JsonWriter w(out);
    w.beginObject();
    for (const auto& [hash, asset] : index) {
        w.key(hash);
        encode(w, asset);
    }
    w.endObject();
    return out;
}

std::vector<PairedDevice> decodeDevices(std::string_view text) { return decodeArray<PairedDevice>(text); }
std::vector<HistoryEntry> decodeHistory(std::string_view text) { return decodeArray<HistoryEntry>(text); }

SyncIndex decodeIndex(std::string_view text)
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

std::vector<PairedDevice> readDevicesFile(const std::filesystem::path& path)
{
    return readStateFile<std::vector<PairedDevice>>(path, decodeDevices);
}

std::vector<HistoryEntry> readHistoryFile(const std::filesystem::path& path)
{
    return readStateFile<std::vector<HistoryEntry>>(path, decodeHistory);
}

SyncIndex readIndexFile(const std::filesystem::path& path) { return readStateFile<SyncIndex>(path, decodeIndex); }

bool writeStateFile(const std::filesystem::path& path, const std::string& bytes)
{
    if (auto err = writeFileAtomically(path, bytes, 0600)) {
        logError("Could not write " + path.filename().string() + ": " + *err);
        return false;
    }
    return true;
}

std::filesystem::path moveAsideCorrupt(const std::filesystem::path& path)
{
    const std::string base = path.filename().string() + ".corrupt-" + utcStamp();
    std::filesystem::path target = path.parent_path() / base;
    for (int n = 2; std::filesystem::exists(target); ++n)
        target = path.parent_path() / (base + "-" + std::to_string(n));
    std::error_code ec;
    std::filesystem::rename(path, target, ec);
    if (ec)
        return {};
    ::chmod(target.c_str(), 0600); // whatever mode it had, it stays private
    return target;
}

} // namespace tavro
