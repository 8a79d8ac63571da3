/*
 * Checks how dates, devices, assets and history entries turn into JSON text and back, and which
 * input is refused. Single records go through decodeOne and encodeOne, which pair the project's
 * reader and writer with nlohmann::json, so each side is checked against an independent
 * implementation. Whole files go through the encode and decode functions for index, devices and
 * history. The last tests drive JsonReader and JsonWriter directly, for syntax and text rules that
 * the record tests do not reach.
 */
#include "state/Records.h"
#include "state/JsonCoding.h"
#include "state/StateFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace tavro;
using nlohmann::json;

namespace {

// Decodes one record through the state-file reader.
template <class T> T decodeOne(const json& j)
{
    const std::string text = j.dump();
    JsonReader r(text);
    T value;
    // decode consumes just the one value; finish() then throws if anything but the end follows, as
    // with "[] x" in StrictSyntax.
    decode(r, value);
    r.finish();
    return value;
}

// Parsing the output again proves it is valid JSON and lets tests look at fields without depending
// on key order.
template <class T> json encodeOne(const T& value)
{
    std::string out;
    JsonWriter w(out);
    encode(w, value);
    return json::parse(out);
}

// The smallest valid device: lastSeen, lastSync and lastAddress are left out. The key "AAEC" is
// base64 for the bytes 0, 1, 2.
const char* kDevice = R"({"id":"p1","name":"Pixel","model":"Pixel 8","manufacturer":"Google",
  "publicKey":"AAEC","pairedAt":"2026-01-31T09:05:00Z","photos":1,"videos":2,"bytes":3})";

// Works on a fresh parse each time, so cases cannot affect one another. With erase set, value is
// ignored.
json withChange(const char* base, const std::string& key, const json& value, bool erase = false)
{
    json j = json::parse(base);
    if (erase)
        j.erase(key);
    else
        j[key] = value;
    return j;
}

} // namespace

// Dates outside 1677-2262 wrapped in the system clock's nanoseconds:
// "2300-01-01" read back as 1715-06-13. Every four-digit year now holds.
TEST(ISODate, EveryFourDigitYearReadsBackAsItself)
{
    // The last two lie less than a second outside what signed 64-bit nanoseconds since 1970 can
    // hold: that range starts at about 00:12:43.145 and ends at about 23:47:16.855. The year 1600
    // is a leap year because it divides by 400.
    for (const char* text : {"2300-01-01T00:00:00Z", "1600-02-29T12:00:00Z", "0000-01-01T00:00:00Z",
                             "9999-12-31T23:59:59Z", "1677-09-21T00:12:43Z", "2262-04-11T23:47:17Z"}) {
        const auto d = parseISODate(text);
        ASSERT_TRUE(d) << text;
        EXPECT_EQ(formatISODate(*d), text);
    }
    // Reading back as the same text does not prove order, so dates on both sides of the old limits
    // are compared as values too.
    EXPECT_LT(*parseISODate("1600-01-01T00:00:00Z"), *parseISODate("1970-01-01T00:00:00Z"));
    EXPECT_GT(*parseISODate("2300-01-01T00:00:00Z"), *parseISODate("2262-04-12T00:00:00Z"));
    // In a state file, as any other date.
    ReceivedAsset a;
    a.hash = std::string(64, 'a');
    a.name = "future.jpg";
    a.deviceID = "p1";
    a.takenAt = *parseISODate("2300-01-01T00:00:00Z");
    a.receivedAt = *parseISODate("1600-01-01T00:00:00Z");
    SyncIndex index;
    index.insert_or_assign(a.hash, a);
    const std::string text = encodeIndex(index);
    EXPECT_NE(text.find("\"takenAt\":\"2300-01-01T00:00:00Z\""), std::string::npos) << text;
    EXPECT_EQ(decodeIndex(text).at(a.hash).receivedAt, a.receivedAt);
    // A system clock time converts in; one the system clock cannot hold does not go back out.
    EXPECT_EQ(Date(Clock::from_time_t(5)), std::chrono::system_clock::from_time_t(5));
    // The year 2300 is past the nanosecond range, so the result is empty and callers must test it
    // before use.
    EXPECT_FALSE(systemTime(*a.takenAt));
    EXPECT_EQ(systemTime(Clock::from_time_t(5)), std::chrono::system_clock::from_time_t(5));
}

TEST(ISODate, WholeSecondsWithZOnly)
{
    using namespace std::chrono;
    // The 250 ms are dropped on output, so a formatted date reads back as the floor to whole
    // seconds, not as the original value.
    const Date d = sys_days{2026y / 1 / 31} + 9h + 5min + 250ms;
    EXPECT_EQ(formatISODate(d), "2026-01-31T09:05:00Z");
    ASSERT_TRUE(parseISODate("2026-01-31T09:05:00Z"));
    EXPECT_EQ(*parseISODate("2026-01-31T09:05:00Z"), floor<seconds>(d));
    for (const char* bad : {"2026-01-31T09:05:00.250Z", "2026-01-31T09:05:00+00:00", "2026-01-31 09:05:00Z",
                            "2026-02-30T09:05:00Z", "2026-01-31T24:00:00Z", "", "2026-01-31T09:05:00z"})
        EXPECT_FALSE(parseISODate(bad)) << bad;
}

TEST(Records, DeviceOptionalFieldsAreOmittedNeverNull)
{
    PairedDevice d = decodeOne<PairedDevice>(json::parse(kDevice));
    EXPECT_EQ(d.publicKey, (Bytes{0, 1, 2}));
    const json out = encodeOne(d);
    EXPECT_FALSE(out.contains("lastSeen"));
    EXPECT_FALSE(out.contains("lastSync"));
    EXPECT_FALSE(out.contains("lastAddress"));
    // Null reads as absent.
    auto withNulls = json::parse(kDevice);
    // Null is accepted for optional fields only; a null name is among the failing cases of
    // BadDevicesFailToDecode.
    withNulls["lastSeen"] = nullptr;
    withNulls["lastAddress"] = nullptr;
    EXPECT_EQ(decodeOne<PairedDevice>(withNulls), d);
    // Round trip keeps every field.
    d.lastSeen = parseISODate("2026-02-01T00:00:00Z");
    d.lastAddress = "192.0.2.7";
    EXPECT_EQ(decodeOne<PairedDevice>(encodeOne(d)), d);
}

TEST(Records, BadDevicesFailToDecode)
{
    struct Case {
        const char* what;
        json j;
    };
    // Each case changes one field of a valid device, so a failure has a single cause.
    // 18446744073709551615 is 2^64-1, the largest unsigned 64-bit value, and "AAE" is one
    // character short of a base64 group of four.
    const Case cases[] = {
        {"missing photos", withChange(kDevice, "photos", nullptr, true)},
        {"null name", withChange(kDevice, "name", nullptr)},
        {"photos as text", withChange(kDevice, "photos", "1")},
        {"photos fractional", withChange(kDevice, "photos", 1.5)},
        {"photos too large", withChange(kDevice, "photos", 18446744073709551615ull)},
        {"bad base64", withChange(kDevice, "publicKey", "AAE")},
        {"base64 with whitespace", withChange(kDevice, "publicKey", "AA EC")},
        {"date with fraction", withChange(kDevice, "pairedAt", "2026-01-31T09:05:00.250Z")},
        {"optional of wrong type", withChange(kDevice, "lastSeen", 5)},
        {"not an object", json::array()},
    };
    for (const auto& c : cases)
        EXPECT_ANY_THROW(decodeOne<PairedDevice>(c.j)) << c.what;
}

TEST(Records, AssetKindIsExact)
{
    json asset = {
        {"hash", std::string(64, 'a')},        {"size", 5}, {"name", "a.jpg"}, {"kind", "photo"}, {"deviceID", "p1"},
        {"receivedAt", "2026-01-31T09:05:00Z"}};
    EXPECT_EQ(decodeOne<ReceivedAsset>(asset).kind, AssetKind::photo);
    // Kinds match by exact spelling. An unknown one fails instead of falling back to some default
    // kind.
    for (const char* bad : {"Photo", "movie", "PHOTO", ""}) {
        asset["kind"] = bad;
        EXPECT_ANY_THROW(decodeOne<ReceivedAsset>(asset)) << bad;
    }
    asset["kind"] = "screenshot";
    // Unknown fields are skipped on reading and not kept, so decoding and encoding a record drops
    // them.
    asset["extra"] = "ignored";
    const auto a = decodeOne<ReceivedAsset>(asset);
    EXPECT_EQ(a.kind, AssetKind::screenshot);
    EXPECT_FALSE(encodeOne(a).contains("extra"));
    EXPECT_FALSE(encodeOne(a).contains("photosID"));
}

TEST(Records, HistoryIdWrittenUpperReadEitherCase)
{
    json e = {{"id", "1b4e28ba-2fa1-11d2-883f-0016d3cca427"},
              {"date", "2026-01-31T09:05:00Z"},
              {"deviceID", "p1"},
              {"deviceName", "Pixel"},
              {"photos", 1},
              {"videos", 0},
              {"bytes", 10}};
    const auto entry = decodeOne<HistoryEntry>(e);
    EXPECT_EQ(encodeOne(entry)["id"], "1B4E28BA-2FA1-11D2-883F-0016D3CCA427");
    e["id"] = "not-a-uuid";
    EXPECT_ANY_THROW(decodeOne<HistoryEntry>(e));
}

TEST(Records, DisplayModel)
{
    struct Case {
        const char* model;
        const char* manufacturer;
        const char* expected;
    };
    // Both parts are trimmed, and the manufacturer goes in front with its words capitalised unless
    // the model already starts with it in any case. So "ONEPLUS" adds nothing to "OnePlus 12",
    // while "samsung" gives "Samsung SM-S918B".
    const Case cases[] = {
        {" Pixel 8 ", " google ", "Google Pixel 8"},
        {"Google Pixel 8", "GOOGLE", "Google Pixel 8"},
        {"", "", ""},
        {"Galaxy A54", "   ", "Galaxy A54"},
        {"SM-S918B", "samsung", "Samsung SM-S918B"},
        {"OnePlus 12", "ONEPLUS", "OnePlus 12"},
        {"X1", "big phone co", "Big Phone Co X1"},
    };
    for (const auto& c : cases) {
        PairedDevice d;
        d.model = c.model;
        d.manufacturer = c.manufacturer;
        EXPECT_EQ(d.displayModel(), c.expected) << c.model << " / " << c.manufacturer;
    }
}

TEST(Records, NameSizeKey) { EXPECT_EQ(nameSizeKey("IMG_1.JPG", 2048), "img_1.jpg|2048"); }

TEST(StateFileCoding, EmptyFilesAndCompactOutput)
{
    // The index is an object keyed by hash; devices and history are arrays.
    EXPECT_EQ(encodeIndex({}), "{}");
    EXPECT_EQ(encodeDevices({}), "[]");
    EXPECT_EQ(encodeHistory({}), "[]");
    // kDevice itself contains a line break, so its absence from the output shows the text is
    // written anew.
    const auto devices = decodeDevices(std::string("[") + kDevice + "]");
    const std::string out = encodeDevices(devices);
    EXPECT_EQ(out.find('\n'), std::string::npos);
    EXPECT_EQ(decodeDevices(out), devices);
    // One bad record spoils the whole file.
    EXPECT_ANY_THROW(decodeDevices(std::string("[") + kDevice + ",{}]"));
}

TEST(StateFileCoding, IndexRoundTrip)
{
    SyncIndex index;
    for (int i = 0; i < 3; ++i) {
        ReceivedAsset a;
        // 63 letters and one digit make 64 characters, with only the last telling the three keys
        // apart.
        a.hash = std::string(63, 'a') + char('0' + i);
        a.size = i;
        a.name = "IMG_" + std::to_string(i) + ".jpg";
        a.deviceID = "p1";
        a.receivedAt = *parseISODate("2026-01-31T09:05:00Z");
        a.filePath = "/tmp/x \"quoted\"";
        index.insert_or_assign(a.hash, a);
    }
    const auto back = decodeIndex(encodeIndex(index));
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back.at(index.begin()->first).filePath, index.begin()->second.filePath);
}

TEST(JsonReader, StrictSyntax)
{
    // Covers trailing commas, malformed numbers, a raw control character, an unknown escape, half
    // a surrogate pair and cut-off text. Going through skipValue shows that skipped values are
    // checked as strictly as read ones.
    const char* bad[] = {"[1,]",          "{\"a\":1,}", "[01]", "[1.]",      "[\"\x01\"]", "[\"\\x\"]",
                         "[\"\\ud800\"]", "[] x",       "[",    "{\"a\" 1}", "[tru]",      "[nul]"};
    for (const char* text : bad) {
        JsonReader r(text);
        EXPECT_ANY_THROW({
            r.skipValue();
            r.finish();
        }) << text;
    }
    JsonReader r(R"( {"s":"a\u00e9\ud83d\ude00\n","n":-12,"x":[true,false,null,{"y":1.5e3}]} )");
    r.beginObject();
    std::string key;
    ASSERT_TRUE(r.nextKey(key));
    EXPECT_EQ(r.readString(), "a\xc3\xa9\xf0\x9f\x98\x80\n");
    ASSERT_TRUE(r.nextKey(key));
    EXPECT_EQ(r.readInt(), -12);
    ASSERT_TRUE(r.nextKey(key));
    // Passes the whole array, nested object included, so that the next nextKey meets the closing
    // brace and returns false.
    r.skipValue();
    EXPECT_FALSE(r.nextKey(key));
    r.finish();
}

// A camera's name that is not UTF-8 went into "history.json" as it was.
TEST(JsonWriter, TextThatIsNotUTF8IsWrittenWithReplacementCharacters)
{
    HistoryEntry e;
    e.id = "00000000-0000-0000-0000-000000000000";
    e.deviceID = "usb-Cam\xff";
    e.deviceName = "Cam\xff\xc3";
    const std::string out = encodeHistory({e});
    EXPECT_NO_THROW(json::parse(out)); // a strict reader: valid UTF-8 only
    const auto back = decodeHistory(out);
    ASSERT_EQ(back.size(), 1u);
    // 0xff can never occur in UTF-8 and 0xc3 lacks its second byte; each becomes its own U+FFFD.
    EXPECT_EQ(back[0].deviceName, "Cam\uFFFD\uFFFD");
    EXPECT_EQ(back[0].deviceID, "usb-Cam\uFFFD");
}

TEST(JsonWriter, EscapesWhatJsonNeeds)
{
    std::string out;
    JsonWriter::appendEscaped(out, "a\"b\\c\n\x01/é");
    EXPECT_EQ(out, "\"a\\\"b\\\\c\\n\\u0001/é\"");
    EXPECT_EQ(json::parse(out).get<std::string>(), "a\"b\\c\n\x01/é");
}
