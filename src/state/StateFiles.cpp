/*
 * Turns lists of devices and history entries into JSON arrays and back, and reads, writes and sets
 * aside state files. The two array templates pick encode or decode by the element's type. Reading
 * goes through readStateFile, which calls moveAsideCorrupt when decoding throws and then gives an
 * empty list.
 */
#include "StateFiles.h"

#include "Log.h"
#include "StateFileReading.h"
#include "platform/AtomicFile.h"

#include "JsonCoding.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <sys/stat.h>

namespace tavro {
namespace {

template <class T> std::string encodeArray(const std::vector<T>& items)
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

template <class T> std::vector<T> decodeArray(std::string_view text)
{
    JsonReader r(text);
    std::vector<T> out;
    r.beginArray();
    while (r.nextElement()) {
        // A new item for each element: a field that one record leaves out must not keep the value
        // of the record before it.
        T item;
        decode(r, item);
        out.push_back(std::move(item));
    }
    r.finish();
    return out;
}

// A form fit for file names, without colons: 09:05:00 on 31 January 2026 gives "20260131T090500Z".
std::string utcStamp()
{
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
    return buf;
}

} // namespace

std::string encodeDevices(const std::vector<PairedDevice>& devices) { return encodeArray(devices); }
std::string encodeHistory(const std::vector<HistoryEntry>& history) { return encodeArray(history); }

std::vector<PairedDevice> decodeDevices(std::string_view text) { return decodeArray<PairedDevice>(text); }
std::vector<HistoryEntry> decodeHistory(std::string_view text) { return decodeArray<HistoryEntry>(text); }

std::vector<PairedDevice> readDevicesFile(const std::filesystem::path& path)
{
    return readStateFile<std::vector<PairedDevice>>(
        path, [&] { return readWholeFile(path); }, decodeDevices);
}

std::vector<HistoryEntry> readHistoryFile(const std::filesystem::path& path)
{
    return readStateFile<std::vector<HistoryEntry>>(
        path, [&] { return readWholeFile(path); }, decodeHistory);
}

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
    // The stamp has whole seconds, so another bad file of the same name within one gets "-2", then
    // "-3"; rename would otherwise replace the earlier one.
    for (int n = 2; std::filesystem::exists(target); ++n)
        target = path.parent_path() / (base + "-" + std::to_string(n));
    // On failure the empty path tells the caller that nothing was moved.
    std::error_code ec;
    std::filesystem::rename(path, target, ec);
    if (ec)
        return {};
    ::chmod(target.c_str(), 0600); // whatever mode it had, it stays private
    return target;
}

} // namespace tavro
