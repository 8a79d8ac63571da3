#pragma once
// The records kept about phones and files, and their JSON coding.
// Dates are ISO 8601 in UTC with whole seconds and "Z"; binary values are
// standard Base64 with padding; optional fields are omitted, never null.

#include "platform/Base64.h"


#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavro {

using Clock = std::chrono::system_clock;
using Date = Clock::time_point;

// Thrown when stored JSON does not match a record's form.
class DecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "2026-01-31T09:05:00Z": the fraction of a second is dropped.
std::string formatISODate(Date date);
void formatISODateInto(Date date, char (&buf)[20]);
// Accepts exactly the form above; anything else (a fraction, an offset) is nullopt.
std::optional<Date> parseISODate(std::string_view text);

enum class AssetKind { photo, video, screenshot };
std::string_view rawValue(AssetKind kind);
std::optional<AssetKind> assetKindFromRaw(std::string_view raw);

struct PairedDevice {
    std::string id;
    std::string name;
    std::string model;
    std::string manufacturer;
    Bytes publicKey;
    Date pairedAt{};
    std::optional<Date> lastSeen;
    std::optional<Date> lastSync;
    std::int64_t photos = 0;
    std::int64_t videos = 0;
    std::int64_t bytes = 0;
    std::optional<std::string> lastAddress;

    // The make and model as shown: "Google Pixel 8", "Samsung SM-S918B".
    std::string displayModel() const;

    bool operator==(const PairedDevice&) const = default;
};

struct ReceivedAsset {
    std::string hash;
    std::int64_t size = 0;
    std::string name;
    AssetKind kind = AssetKind::photo;
    std::string deviceID;
    std::optional<Date> takenAt;
    Date receivedAt{};
    std::optional<std::string> photosID;
    std::optional<std::string> filePath;
};

struct HistoryEntry {
    std::string id; // UUID text, written upper case
    Date date{};
    std::string deviceID;
    std::string deviceName;
    std::int64_t photos = 0;
    std::int64_t videos = 0;
    std::int64_t bytes = 0;
    std::optional<Date> startedAt;
    std::optional<std::string> via;

    bool operator==(const HistoryEntry&) const = default;
};

// "name in lower case|size": how the USB importer recognises a file it has.
std::string nameSizeKey(std::string_view name, std::int64_t size);

class JsonReader;
class JsonWriter;

// JSON coding; decoding throws DecodingError.
void encode(JsonWriter& w, const PairedDevice& d);
void encode(JsonWriter& w, const ReceivedAsset& a);
void encode(JsonWriter& w, const HistoryEntry& e);
void decode(JsonReader& r, PairedDevice& d);
void decode(JsonReader& r, ReceivedAsset& a);
void decode(JsonReader& r, HistoryEntry& e);

} // namespace tavro
