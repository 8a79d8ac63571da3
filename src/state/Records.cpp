#include "Records.h"

#include <nlohmann/json.hpp>

#include <QString>
#include <QUuid>

#include <cctype>
#include <cstdio>

namespace tavro {
namespace {

using nlohmann::json;
using namespace std::chrono;

[[noreturn]] void fail(std::string_view key, std::string_view why)
{
    throw DecodingError(std::string("\"") + std::string(key) + "\": " + std::string(why));
}

const json* member(const json& j, std::string_view key)
{
    auto it = j.find(key);
    if (it == j.end() || it->is_null())
        return nullptr;
    return &*it;
}

const json& required(const json& j, std::string_view key)
{
    const json* v = member(j, key);
    if (!v)
        fail(key, "required value is missing");
    return *v;
}

std::string stringValue(const json& v, std::string_view key)
{
    if (!v.is_string())
        fail(key, "expected a string");
    return v.get<std::string>();
}

std::int64_t intValue(const json& v, std::string_view key)
{
    if (v.is_number_integer()) {
        if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
            fail(key, "number out of range");
        return v.get<std::int64_t>();
    }
    fail(key, "expected an integer");
}

Date dateValue(const json& v, std::string_view key)
{
    auto d = parseISODate(stringValue(v, key));
    if (!d)
        fail(key, "expected an ISO 8601 date with whole seconds in UTC");
    return *d;
}

std::string reqString(const json& j, std::string_view key) { return stringValue(required(j, key), key); }
std::int64_t reqInt(const json& j, std::string_view key) { return intValue(required(j, key), key); }
Date reqDate(const json& j, std::string_view key) { return dateValue(required(j, key), key); }

std::optional<std::string> optString(const json& j, std::string_view key)
{
    if (const json* v = member(j, key))
        return stringValue(*v, key);
    return std::nullopt;
}

std::optional<Date> optDate(const json& j, std::string_view key)
{
    if (const json* v = member(j, key))
        return dateValue(*v, key);
    return std::nullopt;
}

void requireObject(const json& j)
{
    if (!j.is_object())
        throw DecodingError("expected an object");
}

bool isSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

std::string trimSpacesAndTabs(std::string_view s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && isSpaceOrTab(s[b]))
        ++b;
    while (e > b && isSpaceOrTab(s[e - 1]))
        --e;
    return std::string(s.substr(b, e - b));
}

} // namespace

std::string formatISODate(Date date)
{
    const auto secs = floor<seconds>(date);
    const auto days = floor<std::chrono::days>(secs);
    const year_month_day ymd{days};
    const hh_mm_ss hms{secs - days};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                  static_cast<int>(hms.seconds().count()));
    return buf;
}

std::optional<Date> parseISODate(std::string_view t)
{
    // YYYY-MM-DDTHH:MM:SSZ, exactly 20 characters.
    if (t.size() != 20 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':'
        || t[19] != 'Z')
        return std::nullopt;
    auto num = [&](std::size_t pos, std::size_t len, int& out) {
        out = 0;
        for (std::size_t i = pos; i < pos + len; ++i) {
            if (!std::isdigit(static_cast<unsigned char>(t[i])))
                return false;
            out = out * 10 + (t[i] - '0');
        }
        return true;
    };
    int y, mo, d, h, mi, s;
    if (!num(0, 4, y) || !num(5, 2, mo) || !num(8, 2, d) || !num(11, 2, h) || !num(14, 2, mi) || !num(17, 2, s))
        return std::nullopt;
    const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    if (!ymd.ok() || h > 23 || mi > 59 || s > 59)
        return std::nullopt;
    return time_point_cast<Clock::duration>(sys_days{ymd} + hours{h} + minutes{mi} + seconds{s});
}

std::string_view rawValue(AssetKind kind)
{
    switch (kind) {
    case AssetKind::photo: return "photo";
    case AssetKind::video: return "video";
    case AssetKind::screenshot: return "screenshot";
    }
    return "photo";
}

std::optional<AssetKind> assetKindFromRaw(std::string_view raw)
{
    if (raw == "photo")
        return AssetKind::photo;
    if (raw == "video")
        return AssetKind::video;
    if (raw == "screenshot")
        return AssetKind::screenshot;
    return std::nullopt;
}

std::string nameSizeKey(std::string_view name, std::int64_t size)
{
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).toLower().toStdString() + "|"
           + std::to_string(size);
}

std::string PairedDevice::displayModel() const
{
    const std::string m = trimSpacesAndTabs(model);
    const std::string k = trimSpacesAndTabs(manufacturer);
    if (k.empty())
        return m;
    const QString qm = QString::fromStdString(m);
    const QString qk = QString::fromStdString(k);
    if (qm.toLower().startsWith(qk.toLower()))
        return m;
    // Capitalize each word: first letter upper, the rest lower.
    QString cap;
    bool startOfWord = true;
    for (QChar c : qk) {
        if (c.isSpace()) {
            cap += c;
            startOfWord = true;
        } else {
            cap += startOfWord ? c.toUpper() : c.toLower();
            startOfWord = false;
        }
    }
    return cap.toStdString() + " " + m;
}

void to_json(json& j, const PairedDevice& d)
{
    j = json::object();
    j["id"] = d.id;
    j["name"] = d.name;
    j["model"] = d.model;
    j["manufacturer"] = d.manufacturer;
    j["publicKey"] = base64Encode(d.publicKey);
    j["pairedAt"] = formatISODate(d.pairedAt);
    if (d.lastSeen)
        j["lastSeen"] = formatISODate(*d.lastSeen);
    if (d.lastSync)
        j["lastSync"] = formatISODate(*d.lastSync);
    j["photos"] = d.photos;
    j["videos"] = d.videos;
    j["bytes"] = d.bytes;
    if (d.lastAddress)
        j["lastAddress"] = *d.lastAddress;
}

void from_json(const json& j, PairedDevice& d)
{
    requireObject(j);
    d.id = reqString(j, "id");
    d.name = reqString(j, "name");
    d.model = reqString(j, "model");
    d.manufacturer = reqString(j, "manufacturer");
    auto key = base64Decode(reqString(j, "publicKey"));
    if (!key)
        fail("publicKey", "invalid Base64");
    d.publicKey = std::move(*key);
    d.pairedAt = reqDate(j, "pairedAt");
    d.lastSeen = optDate(j, "lastSeen");
    d.lastSync = optDate(j, "lastSync");
    d.photos = reqInt(j, "photos");
    d.videos = reqInt(j, "videos");
    d.bytes = reqInt(j, "bytes");
    d.lastAddress = optString(j, "lastAddress");
}

void to_json(json& j, const ReceivedAsset& a)
{
    j = json::object();
    j["hash"] = a.hash;
    j["size"] = a.size;
    j["name"] = a.name;
    j["kind"] = std::string(rawValue(a.kind));
    j["deviceID"] = a.deviceID;
    if (a.takenAt)
        j["takenAt"] = formatISODate(*a.takenAt);
    j["receivedAt"] = formatISODate(a.receivedAt);
    if (a.photosID)
        j["photosID"] = *a.photosID;
    if (a.filePath)
        j["filePath"] = *a.filePath;
}

void from_json(const json& j, ReceivedAsset& a)
{
    requireObject(j);
    a.hash = reqString(j, "hash");
    a.size = reqInt(j, "size");
    a.name = reqString(j, "name");
    auto kind = assetKindFromRaw(reqString(j, "kind"));
    if (!kind)
        fail("kind", "not a valid kind");
    a.kind = *kind;
    a.deviceID = reqString(j, "deviceID");
    a.takenAt = optDate(j, "takenAt");
    a.receivedAt = reqDate(j, "receivedAt");
    a.photosID = optString(j, "photosID");
    a.filePath = optString(j, "filePath");
}

void to_json(json& j, const HistoryEntry& e)
{
    j = json::object();
    j["id"] = QString::fromStdString(e.id).toUpper().toStdString();
    j["date"] = formatISODate(e.date);
    j["deviceID"] = e.deviceID;
    j["deviceName"] = e.deviceName;
    j["photos"] = e.photos;
    j["videos"] = e.videos;
    j["bytes"] = e.bytes;
    if (e.startedAt)
        j["startedAt"] = formatISODate(*e.startedAt);
    if (e.via)
        j["via"] = *e.via;
}

void from_json(const json& j, HistoryEntry& e)
{
    requireObject(j);
    const std::string id = reqString(j, "id");
    // A UUID in its hyphenated form, either case; kept upper case.
    const QUuid uuid = QUuid::fromString(QString::fromStdString(id));
    if (id.size() != 36 || (uuid.isNull() && id != "00000000-0000-0000-0000-000000000000"))
        fail("id", "not a UUID");
    e.id = uuid.toString(QUuid::WithoutBraces).toUpper().toStdString();
    e.date = reqDate(j, "date");
    e.deviceID = reqString(j, "deviceID");
    e.deviceName = reqString(j, "deviceName");
    e.photos = reqInt(j, "photos");
    e.videos = reqInt(j, "videos");
    e.bytes = reqInt(j, "bytes");
    e.startedAt = optDate(j, "startedAt");
    e.via = optString(j, "via");
}

} // namespace tavro
