#pragma once
// The records kept about phones and files, and their JSON coding.
// Dates are ISO 8601 in UTC with whole seconds and "Z"; binary values are
// standard Base64 with padding; optional fields are omitted, never null.

#include "platform/Base64.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavro {

struct Clock;

// A moment as this program keeps it: microseconds since 1970 in 64 bits,
// which holds any four-digit year (the system clock's nanoseconds wrap
// outside 1677-2262 and turn "2300-01-01" into 1715). A system clock time
// converts to it implicitly; the way back is systemTime(), which says when a
// date does not fit.
class ClockTimePoint : public std::chrono::time_point<Clock, std::chrono::microseconds> {
public:
    using Base = std::chrono::time_point<Clock, std::chrono::microseconds>;
    using Base::Base;
    constexpr ClockTimePoint() = default;
    constexpr ClockTimePoint(const Base& t) : Base(t) {}
    template <class D>
    constexpr ClockTimePoint(std::chrono::time_point<std::chrono::system_clock, D> t)
        : Base(std::chrono::floor<std::chrono::microseconds>(t.time_since_epoch()))
    {
    }

    // Against a system clock time, as if converted first.
    template <class D>
    friend constexpr bool operator==(const ClockTimePoint& a,
                                     const std::chrono::time_point<std::chrono::system_clock, D>& b)
    {
        return static_cast<const Base&>(a) == static_cast<const Base&>(ClockTimePoint(b));
    }
    template <class D>
    friend constexpr auto operator<=>(const ClockTimePoint& a,
                                      const std::chrono::time_point<std::chrono::system_clock, D>& b)
    {
        return static_cast<const Base&>(a) <=> static_cast<const Base&>(ClockTimePoint(b));
    }
};

struct Clock {
    using duration = std::chrono::microseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = ClockTimePoint;
    static constexpr bool is_steady = false;

    static time_point now() noexcept { return std::chrono::system_clock::now(); }
    // Whole seconds, rounded down.
    static std::time_t to_time_t(const time_point& t) noexcept
    {
        return static_cast<std::time_t>(std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count());
    }
    static time_point from_time_t(std::time_t t) noexcept { return time_point(std::chrono::seconds(t)); }
};

using Date = Clock::time_point;

// The first moment of year 0000 and the last of year 9999: what the state
// files and the folder tree can name. A date outside is not taken in.
inline constexpr Date kEarliestDate{std::chrono::seconds(-62'167'219'200)};
inline constexpr Date kLatestDate{std::chrono::seconds(253'402'300'800) - std::chrono::microseconds(1)};

// The date as the system clock holds it; nullopt outside 1677-2262.
std::optional<std::chrono::system_clock::time_point> systemTime(Date date);
std::optional<std::chrono::system_clock::time_point> systemTime(const std::optional<Date>& date);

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
