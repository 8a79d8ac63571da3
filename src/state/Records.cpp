/*
 * Turns the stored records into JSON and back, and holds the text forms they share: dates, asset
 * kinds and the name-and-size key. Each encode writes the members in a fixed order and leaves out
 * optional ones without a value. Each decode resets its record and hands readObject a list of
 * required keys and a handler that reads one member at a time. Trouble in a value is thrown as a
 * DecodingError, to which readObject adds the member's key. Both directions must use the same
 * keys, and the date functions must agree on one form.
 */
#include "Records.h"

#include "JsonCoding.h"

#include <QString>
#include <QUuid>

#include <array>
#include <cctype>
#include <cstdio>

namespace tavro {
namespace {

using namespace std::chrono;

// The key goes in front of the reason, as in "kind": not a valid kind.
[[noreturn]] void fail(std::string_view key, std::string_view why)
{
    throw DecodingError(std::string("\"") + std::string(key) + "\": " + std::string(why));
}

Date dateValue(JsonReader& r, std::string_view key)
{
    auto d = parseISODate(r.readString());
    if (!d)
        fail(key, "expected an ISO 8601 date with whole seconds in UTC");
    return *d;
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

// Reads one object whose members are handled by onKey; tracks which required
// keys were seen. Null counts as absent; unknown keys are skipped.
template <std::size_t N, class OnKey>
void readObject(JsonReader& r, const std::array<std::string_view, N>& requiredKeys, OnKey onKey)
{
    // onKey must read exactly one value when it returns true and none when it returns false, since
    // the value is then skipped here; otherwise the reader loses its place. A key given twice is
    // handled twice, so the later value wins, but a null leaves the earlier one standing.
    std::array<bool, N> seen{};
    r.beginObject();
    std::string key;
    while (r.nextKey(key)) {
        if (r.readNull())
            continue;
        for (std::size_t i = 0; i < N; ++i)
            if (requiredKeys[i] == key)
                seen[i] = true;
        try {
            if (!onKey(key))
                r.skipValue();
        } catch (const DecodingError& e) {
            fail(key, e.what());
        }
    }
    // Checked only once the object has ended, because members may come in any order. The first one
    // missing in list order is reported.
    for (std::size_t i = 0; i < N; ++i)
        if (!seen[i])
            fail(requiredKeys[i], "required value is missing");
}

} // namespace

std::optional<system_clock::time_point> systemTime(Date date)
{
    // Date can reach further than system_clock, and converting such a date would overflow. Where
    // the clock counts nanoseconds, its least value lies between two microseconds and floor goes
    // below it; the added microsecond brings the bound back into range.
    constexpr auto lo = floor<microseconds>(system_clock::duration::min()) + microseconds(1);
    constexpr auto hi = floor<microseconds>(system_clock::duration::max());
    const auto t = date.time_since_epoch();
    if (t < lo || t > hi)
        return std::nullopt;
    return system_clock::time_point(duration_cast<system_clock::duration>(t));
}

std::optional<system_clock::time_point> systemTime(const std::optional<Date>& date)
{
    return date ? systemTime(*date) : std::nullopt;
}

void formatISODateInto(Date date, char (&buf)[20])
{
    // floor, not a cast, so that times before 1970 also go to the earlier second and the time of
    // day is not negative: one microsecond before 1970 gives day -1 and second 86399, written
    // 1969-12-31T23:59:59Z.
    const auto secs = floor<seconds>(date.time_since_epoch());
    const auto days = floor<std::chrono::days>(secs);
    const year_month_day ymd{sys_days{days}};
    const long long tod = (secs - days).count();
    int y = static_cast<int>(ymd.year());
    // Only the year is limited; month, day and time stay as they are. More than four digits would
    // be cut to the last four by put.
    if (y < 0 || y > 9999)
        y = y < 0 ? 0 : 9999; // outside what the form can hold
    char* out = buf;
    // Fills the field from its last digit to its first, which gives the leading zeros: 7 in width
    // 2 becomes "07".
    auto put = [&](std::size_t pos, long long v, int width) {
        for (int i = width - 1; i >= 0; --i, v /= 10)
            out[pos + static_cast<std::size_t>(i)] = static_cast<char>('0' + v % 10);
    };
    put(0, y, 4);
    out[4] = '-';
    put(5, static_cast<unsigned>(ymd.month()), 2);
    out[7] = '-';
    put(8, static_cast<unsigned>(ymd.day()), 2);
    out[10] = 'T';
    put(11, tod / 3600, 2);
    out[13] = ':';
    put(14, tod / 60 % 60, 2);
    out[16] = ':';
    put(17, tod % 60, 2);
    out[19] = 'Z';
}

std::string formatISODate(Date date)
{
    // The form takes all 20 characters with no terminating zero, so the length has to be passed
    // on.
    char buf[20];
    formatISODateInto(date, buf);
    return std::string(buf, sizeof buf);
}

std::optional<Date> parseISODate(std::string_view t)
{
    // YYYY-MM-DDTHH:MM:SSZ, exactly 20 characters.
    if (t.size() != 20 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':' || t[19] != 'Z')
        return std::nullopt;
    // Takes digits only, so a sign or a space within a field fails the whole date.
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
    // ok() knows the length of months and leap years: 2024-02-29 passes, 2023-02-29 does not. A
    // leap second written as 60 is refused.
    if (!ymd.ok() || h > 23 || mi > 59 || s > 59)
        return std::nullopt;
    const auto since = sys_days{ymd}.time_since_epoch() + hours{h} + minutes{mi} + seconds{s};
    return Date(duration_cast<Clock::duration>(since));
}

// These words are what the records store. Changing one makes records written before fail to
// decode, and assetKindFromRaw must change with it.
std::string_view rawValue(AssetKind kind)
{
    switch (kind) {
    case AssetKind::photo:
        return "photo";
    case AssetKind::video:
        return "video";
    case AssetKind::screenshot:
        return "screenshot";
    }
    // Reached only by a value outside the enumerators.
    return "photo";
}

// The match is exact, including case; the caller decides what an unknown word means.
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

// "IMG_1.JPG" with 2048 bytes becomes "img_1.jpg|2048". NameSizeKeys relies on this form: it folds
// ASCII names by the same rule, cuts the last two characters of a key made with size 0, and splits
// keys at the last bar. A change here has to be made there too.
std::string nameSizeKey(std::string_view name, std::int64_t size)
{
    bool ascii = true;
    for (unsigned char c : name)
        ascii &= c < 0x80;
    if (ascii) {
        std::string key(name);
        for (auto& c : key)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return key + "|" + std::to_string(size);
    }
    // Qt lowers letters beyond ASCII as well, which the byte loop above cannot do.
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).toLower().toStdString() + "|"
        + std::to_string(size);
}

// Puts the manufacturer in front of the model unless the model already begins with it in any case.
// "ACME" and "Z5" give "Acme Z5", while "acme" and "Acme Z5" give "Acme Z5" unchanged.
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
    // Only white space starts a new word, so "FOO-BAR" becomes "Foo-bar".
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

// The members written without a condition are the ones decode requires; one made conditional here
// must leave that list, or records without it could not be read back.
void encode(JsonWriter& w, const PairedDevice& d)
{
    w.beginObject();
    w.field("id", d.id);
    w.field("name", d.name);
    w.field("model", d.model);
    w.field("manufacturer", d.manufacturer);
    w.field("publicKey", base64Encode(d.publicKey));
    w.field("pairedAt", Date(d.pairedAt));
    if (d.lastSeen)
        w.field("lastSeen", Date(*d.lastSeen));
    if (d.lastSync)
        w.field("lastSync", Date(*d.lastSync));
    w.field("photos", d.photos);
    w.field("videos", d.videos);
    w.field("bytes", d.bytes);
    if (d.lastAddress)
        w.field("lastAddress", *d.lastAddress);
    w.endObject();
}

void decode(JsonReader& r, PairedDevice& d)
{
    // Starting afresh keeps values of an earlier record from showing through where an optional
    // member is absent. After a throw the record may be partly filled.
    d = PairedDevice{};
    // The count must match the list: a place left over would be an empty key, and decoding would
    // fail for want of it.
    static constexpr std::array<std::string_view, 9> required{
        "id", "name", "model", "manufacturer", "publicKey", "pairedAt", "photos", "videos", "bytes"};
    readObject(r, required, [&](const std::string& k) {
        if (k == "id")
            d.id = r.readString();
        else if (k == "name")
            d.name = r.readString();
        else if (k == "model")
            d.model = r.readString();
        else if (k == "manufacturer")
            d.manufacturer = r.readString();
        else if (k == "publicKey") {
            // The error thrown here names no key, as readObject puts "publicKey" in front.
            auto key = base64Decode(r.readString());
            if (!key)
                throw DecodingError("invalid Base64");
            d.publicKey = std::move(*key);
        } else if (k == "pairedAt")
            d.pairedAt = dateValue(r, k);
        else if (k == "lastSeen")
            d.lastSeen = dateValue(r, k);
        else if (k == "lastSync")
            d.lastSync = dateValue(r, k);
        else if (k == "photos")
            d.photos = r.readInt();
        else if (k == "videos")
            d.videos = r.readInt();
        else if (k == "bytes")
            d.bytes = r.readInt();
        else if (k == "lastAddress")
            d.lastAddress = r.readString();
        else
            return false;
        return true;
    });
}

void encode(JsonWriter& w, const ReceivedAsset& a)
{
    w.beginObject();
    w.field("hash", a.hash);
    w.field("size", a.size);
    w.field("name", a.name);
    // Stored as a word, not a number, so the order of the enumerators can change without touching
    // old records.
    w.field("kind", rawValue(a.kind));
    w.field("deviceID", a.deviceID);
    if (a.takenAt)
        w.field("takenAt", Date(*a.takenAt));
    w.field("receivedAt", Date(a.receivedAt));
    if (a.photosID)
        w.field("photosID", *a.photosID);
    if (a.filePath)
        w.field("filePath", *a.filePath);
    w.endObject();
}

void decode(JsonReader& r, ReceivedAsset& a)
{
    a = ReceivedAsset{};
    static constexpr std::array<std::string_view, 6> required{"hash", "size", "name", "kind", "deviceID", "receivedAt"};
    readObject(r, required, [&](const std::string& k) {
        if (k == "hash")
            a.hash = r.readString();
        else if (k == "size")
            a.size = r.readInt();
        else if (k == "name")
            a.name = r.readString();
        else if (k == "kind") {
            // An unknown word fails the whole asset instead of being taken for some default kind.
            auto kind = assetKindFromRaw(r.readString());
            if (!kind)
                throw DecodingError("not a valid kind");
            a.kind = *kind;
        } else if (k == "deviceID")
            a.deviceID = r.readString();
        else if (k == "takenAt")
            a.takenAt = dateValue(r, k);
        else if (k == "receivedAt")
            a.receivedAt = dateValue(r, k);
        else if (k == "photosID")
            a.photosID = r.readString();
        else if (k == "filePath")
            a.filePath = r.readString();
        else
            return false;
        return true;
    });
}

void encode(JsonWriter& w, const HistoryEntry& e)
{
    w.beginObject();
    // Upper case whatever the caller put in, the same form decode keeps, so an id reads back as it
    // was written.
    w.field("id", QString::fromStdString(e.id).toUpper().toStdString());
    w.field("date", Date(e.date));
    w.field("deviceID", e.deviceID);
    w.field("deviceName", e.deviceName);
    w.field("photos", e.photos);
    w.field("videos", e.videos);
    w.field("bytes", e.bytes);
    if (e.startedAt)
        w.field("startedAt", Date(*e.startedAt));
    if (e.via)
        w.field("via", *e.via);
    w.endObject();
}

void decode(JsonReader& r, HistoryEntry& e)
{
    e = HistoryEntry{};
    static constexpr std::array<std::string_view, 7> required{"id",     "date",   "deviceID", "deviceName",
                                                              "photos", "videos", "bytes"};
    readObject(r, required, [&](const std::string& k) {
        if (k == "id") {
            const std::string id = r.readString();
            // A UUID in its hyphenated form, either case; kept upper case.
            const QUuid uuid = QUuid::fromString(QString::fromStdString(id));
            // The length test refuses other forms that QUuid reads, such as the one in braces with
            // 38 characters. A null result means either unreadable text or the id of zeros, so
            // that id is compared as text to let it through.
            if (id.size() != 36 || (uuid.isNull() && id != "00000000-0000-0000-0000-000000000000"))
                throw DecodingError("not a UUID");
            e.id = uuid.toString(QUuid::WithoutBraces).toUpper().toStdString();
        } else if (k == "date")
            e.date = dateValue(r, k);
        else if (k == "deviceID")
            e.deviceID = r.readString();
        else if (k == "deviceName")
            e.deviceName = r.readString();
        else if (k == "photos")
            e.photos = r.readInt();
        else if (k == "videos")
            e.videos = r.readInt();
        else if (k == "bytes")
            e.bytes = r.readInt();
        else if (k == "startedAt")
            e.startedAt = dateValue(r, k);
        else if (k == "via")
            e.via = r.readString();
        else
            return false;
        return true;
    });
}

} // namespace tavro
