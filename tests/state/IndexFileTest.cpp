// "index.json" through the fast reader and writer, against the JsonReader /
// JsonWriter pair they must match byte for byte and value for value.

#include "state/JsonCoding.h"
#include "state/Log.h"
#include "state/StateFiles.h"
#include "support/TempHome.h"

#include "platform/Utf8.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <set>

using namespace tavro;
namespace fs = std::filesystem;

namespace {

// A missing value prints as a bare dash and a present string in quotes, so an absent path and an
// empty one stay different in a dump.
std::string describe(const std::optional<Date>& d) { return d ? formatISODate(*d) : "-"; }
std::string describe(const std::optional<std::string>& s) { return s ? "\"" + *s + "\"" : "-"; }

// Every field of every entry, in key order, so two indexes compare as text.
std::string dump(const SyncIndex& index)
{
    // The index is walked in its container's own order, which may differ between two equal
    // indexes, so the entries are sorted before they are turned into text.
    std::map<std::string, ReceivedAsset> sorted;
    for (const auto& [key, asset] : index)
        sorted.emplace(key, asset);
    std::string out;
    for (const auto& [key, a] : sorted)
        out += key + " => " + a.hash + " " + std::to_string(a.size) + " " + a.name + " " + std::string(rawValue(a.kind))
            + " " + a.deviceID + " " + describe(a.takenAt) + " " + formatISODate(a.receivedAt) + " "
            + describe(a.photosID) + " " + describe(a.filePath) + "\n";
    return out;
}

// What a decoder made of a document: the entries, or that it failed.
std::string outcome(SyncIndex (*decoder)(std::string_view), std::string_view text)
{
    // Only DecodingError counts as a failure; any other exception escapes and fails the test. The
    // word "fails" cannot be mistaken for a dump, which is either empty or ends in a line feed.
    try {
        return dump(decoder(text));
    } catch (const DecodingError&) {
        return "fails";
    }
}

// The index written by JsonWriter, as the state files were written before.
std::string referenceEncoding(const SyncIndex& index)
{
    std::string out;
    JsonWriter w(out);
    w.beginObject();
    // Entries go out in the order the index is walked. Comparing bytes with encodeIndex therefore
    // works only for the same index object or one with the same walking order.
    for (const auto& [key, asset] : index) {
        w.key(key);
        encode(w, asset);
    }
    w.endObject();
    return out;
}

const std::string kHash(64, 'a');
// The second part of each pair is raw JSON text, quotes included, so a test can put in a number, a
// broken literal or a whole array as easily as a string.
const std::vector<std::pair<std::string, std::string>> kMembers = {
    {"hash", "\"" + kHash + "\""}, {"size", "5"},          {"name", "\"a.jpg\""},
    {"kind", "\"photo\""},         {"deviceID", "\"p1\""}, {"receivedAt", "\"2026-01-31T09:05:00Z\""}};

// The members above as a record, with one of them given another value (or,
// with an empty one, removed); a key not among them is added at the end.
std::string withMember(const std::string& key, const std::string& value)
{
    // The value is pasted in unchecked, which the duplicate tests rely on: withMember("size",
    // "5,\"size\":6") yields a record with two size members. Work is done on a copy, so the shared
    // list stays complete for the next call.
    auto members = kMembers;
    auto it = std::find_if(members.begin(), members.end(), [&](const auto& m) { return m.first == key; });
    if (it == members.end())
        members.emplace_back(key, value);
    else if (value.empty())
        members.erase(it);
    else
        it->second = value;
    std::string out = "{";
    // The output starts as a lone brace, so a length above 1 means a member is already there and a
    // comma is due. This also holds when the first member was removed.
    for (const auto& [k, v] : members)
        out += (out.size() > 1 ? ",\"" : "\"") + k + "\":" + v;
    return out + "}";
}

const std::string kRecord = withMember("size", "5");

std::string indexOf(const std::string& record) { return "{\"" + kHash + "\":" + record + "}"; }

// For example, nested(2) gives "[[]]".
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

} // namespace

// The parameter is a label, used to name the test, and the document itself.
class IndexDecoding : public ::testing::TestWithParam<std::pair<const char*, std::string>> {};

// Both readers accept the same documents and read them alike, also straight
// from the file as at start; a file that fails is moved aside.
TEST_P(IndexDecoding, FastReaderMatchesJsonReader)
{
    const std::string& text = GetParam().second;
    // JsonReader's result is the expectation, so the table of documents carries no verdicts. A row
    // states only that both readers must agree, whether they accept or reject.
    const std::string expected = outcome(decodeIndexWithReader, text);
    EXPECT_EQ(outcome(decodeIndex, text), expected) << text;

    test::TempHome home;
    const fs::path file = home.root() / "index.json";
    test::writeText(file, text);
    const std::string read = dump(readIndexFile(file));
    // The branch goes by the expected outcome, because an empty dump alone is ambiguous: a valid
    // "{}" and a file that failed both give an empty index. What sets them apart is whether the
    // file is still in its place.
    if (expected == "fails") {
        EXPECT_EQ(read, "");
        EXPECT_FALSE(fs::exists(file));
    } else {
        EXPECT_EQ(read, expected);
    }
}

// Several rows depend on how their text is built. The NUL row passes a length of 3, since a plain
// literal would end at the NUL. insert(1, ...) places members right after the record's opening
// brace, so optional fields also come before the required ones. The nesting rows count two levels
// of their own, the index and the record, so 62 arrays make 64 open levels and 63 make 65.
INSTANTIATE_TEST_SUITE_P(
    Documents, IndexDecoding,
    ::testing::Values(
        // Shape of the document.
        std::pair{"empty object", std::string("{}")}, std::pair{"spaced empty object", std::string(" \t\r\n{ }\n")},
        std::pair{"array", std::string("[]")}, std::pair{"string", std::string("\"x\"")},
        std::pair{"null", std::string("null")}, std::pair{"number", std::string("5")},
        std::pair{"nothing", std::string("")}, std::pair{"only spaces", std::string("   ")},
        std::pair{"data after", std::string("{} x")}, std::pair{"second object", std::string("{}{}")},
        std::pair{"unclosed", std::string("{")}, std::pair{"NUL after", std::string("{}\0", 3)},
        std::pair{"byte order mark", std::string("\xEF\xBB\xBF{}")},
        std::pair{"key not a string", std::string("{1:{}}")},
        std::pair{"trailing comma", std::string(indexOf(kRecord).insert(indexOf(kRecord).size() - 1, ","))},
        std::pair{"record null", std::string("{\"" + kHash + "\":null}")},
        std::pair{"record array", std::string("{\"" + kHash + "\":[]}")},
        std::pair{"record string", std::string("{\"" + kHash + "\":\"x\"}")},
        std::pair{"record empty", std::string("{\"" + kHash + "\":{}}")},
        // Records as written, and keys that differ from the hash field.
        std::pair{"plain", indexOf(kRecord)},
        std::pair{"all fields",
                  indexOf(withMember("takenAt", "\"2020-02-29T23:59:59Z\"")
                              .insert(1, R"("photosID":"ph/1","filePath":"/p/a.jpg",)"))},
        std::pair{"key is not the hash", std::string("{\"k\":" + kRecord + ",\"\":" + kRecord + "}")},
        std::pair{"two entries", std::string("{\"a\":" + kRecord + ",\"b\":" + withMember("size", "7") + "}")},
        // Escapes in keys, names and paths.
        std::pair{"simple escapes", indexOf(withMember("name", R"("q\"b\\s\/b\bf\fn\nr\rt\t")"))},
        std::pair{"escaped key", std::string("{\"h\\u0061sh\\n\":" + withMember("h\\u0061sh", "\"x\"") + "}")},
        std::pair{"unicode escapes", indexOf(withMember("name", R"("\u00e9\u20AC\u0000\u001f\u007f")"))},
        std::pair{"surrogate pair", indexOf(withMember("name", R"("\ud83d\ude00\uD83D\uDE00")"))},
        std::pair{"lone high surrogate", indexOf(withMember("name", R"("\ud800")"))},
        std::pair{"lone low surrogate", indexOf(withMember("name", R"("\udc00")"))},
        std::pair{"high then letter", indexOf(withMember("name", R"("\ud800\u0041")"))},
        std::pair{"high then high", indexOf(withMember("name", R"("\ud800\ud800")"))},
        std::pair{"high then text", indexOf(withMember("name", R"("\ud800ab")"))},
        std::pair{"escaped backslash before u", indexOf(withMember("name", R"("\\ud800")"))},
        std::pair{"escaped backslash before a pair", indexOf(withMember("name", R"("\\ud83d\ude00")"))},
        std::pair{"three backslashes before a pair", indexOf(withMember("name", R"("\\\ud83d\ude00")"))},
        std::pair{"pair in a key", std::string("{\"\\ud83d\\ude00\":" + kRecord + "}")},
        std::pair{"pair then lone", indexOf(withMember("name", R"("\ud83d\ude00\udc00")"))},
        std::pair{"pair at the end", indexOf(withMember("name", R"("a\uD83D\uDE00")"))},
        std::pair{"high at the very end", std::string(R"({"a":{"name":"\ud83d)")},
        std::pair{"short escape", indexOf(withMember("name", R"("\u12")"))},
        std::pair{"bad escape", indexOf(withMember("name", R"("\x41")"))},
        std::pair{"bad hex", indexOf(withMember("name", R"("\u12g4")"))},
        // Bytes in strings.
        std::pair{"raw UTF-8", indexOf(withMember("name", "\"\xC3\xA9\xF0\x9F\x98\x80\xE2\x82\xAC\""))},
        std::pair{"invalid UTF-8",
                  indexOf(withMember("name",
                                     "\"a\xFF"
                                     "b\""))},
        std::pair{"overlong UTF-8", indexOf(withMember("filePath", "\"\xC0\xAF\""))},
        std::pair{"truncated UTF-8", indexOf(withMember("deviceID", "\"\xE2\x82\""))},
        std::pair{"encoded surrogate", indexOf(withMember("name", "\"\xED\xA0\x80\""))},
        std::pair{"invalid UTF-8 key", std::string("{\"\xFF\":" + kRecord + "}")},
        std::pair{"control character", indexOf(withMember("name", "\"a\x01\""))},
        std::pair{"raw line feed", indexOf(withMember("name", "\"a\nb\""))},
        std::pair{"DEL", indexOf(withMember("name", "\"a\x7F\""))},
        // Optional fields absent or null, required ones missing or null.
        std::pair{"optional null", indexOf(withMember("takenAt", "null").insert(1, R"("photosID":null,)"))},
        std::pair{"required null", indexOf(withMember("name", "null"))},
        std::pair{"missing hash", indexOf(withMember("hash", ""))},
        std::pair{"missing size", indexOf(withMember("size", ""))},
        std::pair{"missing kind", indexOf(withMember("kind", ""))},
        std::pair{"missing deviceID", indexOf(withMember("deviceID", ""))},
        std::pair{"missing receivedAt", indexOf(withMember("receivedAt", ""))},
        // Types and numbers.
        std::pair{"size as text", indexOf(withMember("size", "\"5\""))},
        std::pair{"size as bool", indexOf(withMember("size", "true"))},
        std::pair{"size fractional", indexOf(withMember("size", "1.5"))},
        std::pair{"size whole fraction", indexOf(withMember("size", "1.0"))},
        std::pair{"size exponent", indexOf(withMember("size", "1e3"))},
        std::pair{"size negative", indexOf(withMember("size", "-5"))},
        std::pair{"size negative zero", indexOf(withMember("size", "-0"))},
        std::pair{"size leading zero", indexOf(withMember("size", "05"))},
        std::pair{"size plus", indexOf(withMember("size", "+5"))},
        std::pair{"size largest", indexOf(withMember("size", "9223372036854775807"))},
        std::pair{"size past largest", indexOf(withMember("size", "9223372036854775808"))},
        std::pair{"size smallest", indexOf(withMember("size", "-9223372036854775808"))},
        std::pair{"size past smallest", indexOf(withMember("size", "-9223372036854775809"))},
        std::pair{"size past 64 bits", indexOf(withMember("size", "123456789012345678901234567890"))},
        std::pair{"size huge double", indexOf(withMember("size", "1e400"))},
        std::pair{"hash as number", indexOf(withMember("hash", "5"))},
        std::pair{"kind capitalised", indexOf(withMember("kind", "\"Photo\""))},
        std::pair{"kind video", indexOf(withMember("kind", "\"video\""))},
        std::pair{"kind screenshot", indexOf(withMember("kind", "\"screenshot\""))},
        std::pair{"kind as array", indexOf(withMember("kind", "[\"photo\"]"))},
        std::pair{"date with fraction", indexOf(withMember("receivedAt", "\"2026-01-31T09:05:00.250Z\""))},
        std::pair{"date with offset", indexOf(withMember("takenAt", "\"2026-01-31T09:05:00+00:00\""))},
        std::pair{"date not a day", indexOf(withMember("takenAt", "\"2026-02-30T09:05:00Z\""))},
        std::pair{"date year 0", indexOf(withMember("takenAt", "\"0000-01-01T00:00:00Z\""))},
        std::pair{"date as number", indexOf(withMember("takenAt", "5"))},
        std::pair{"path as object", indexOf(withMember("filePath", "{}"))},
        std::pair{"photosID as bool", indexOf(withMember("photosID", "false"))},
        // Duplicate keys: the last one counts, and null does not undo a value.
        std::pair{"duplicate entries", std::string("{\"a\":" + kRecord + ",\"a\":" + withMember("size", "9") + "}")},
        std::pair{"duplicate entry bad", std::string("{\"a\":" + kRecord + ",\"a\":{}}")},
        std::pair{"duplicate field", indexOf(withMember("size", "5,\"size\":6"))},
        std::pair{"duplicate then null", indexOf(withMember("takenAt", "\"2020-01-01T00:00:00Z\",\"takenAt\":null"))},
        std::pair{"duplicate then bad", indexOf(withMember("takenAt", "\"2020-01-01T00:00:00Z\",\"takenAt\":5"))},
        std::pair{"required only null twice", indexOf(withMember("name", "null,\"name\":null"))},
        // Unknown keys, skipped whatever they hold, within the nesting limit.
        std::pair{
            "unknown scalars",
            indexOf(withMember("x", "1e400,\"y\":-0,\"z\":true,\"w\":null,\"v\":123456789012345678901234567890"))},
        std::pair{"unknown containers", indexOf(withMember("x", R"({"a":[1,{"b":"\ud83d\ude00"}],"c":{}})"))},
        std::pair{"unknown bad literal", indexOf(withMember("x", "tru"))},
        std::pair{"unknown bad number", indexOf(withMember("x", "1."))},
        std::pair{"unknown trailing comma", indexOf(withMember("x", "[1,]"))},
        std::pair{"unknown at top", std::string("{\"x\":5}")},
        std::pair{"nesting at the limit", indexOf(withMember("x", nested(62)))},
        std::pair{"nesting past the limit", indexOf(withMember("x", nested(63)))},
        std::pair{"nesting far past", indexOf(withMember("x", nested(2000)))}),
    [](const auto& info) {
        // GoogleTest allows only letters, digits and underscores in these names and needs them
        // unique, so two labels must not differ by punctuation alone. The cast is needed because
        // isalnum is undefined for negative char values.
        std::string name = info.param.first;
        for (auto& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

namespace {

// Gives a complete, ordinary asset for tests to alter. Size and kind keep the defaults of
// ReceivedAsset, and the optional fields stay unset. The date literal is valid, so the parsed
// result can be dereferenced unchecked.
ReceivedAsset tricky(std::string hash)
{
    ReceivedAsset a;
    a.hash = std::move(hash);
    a.name = "IMG_0001.jpg";
    a.deviceID = "3f1c2a9e-5b7d-4c21-9e0f-8a6b4d2c1e7f";
    a.receivedAt = *parseISODate("2026-01-31T09:05:00Z");
    return a;
}

} // namespace

// What the writer puts out is what JsonWriter put out, byte for byte, and both
// readers read it back to the values written (text that is not UTF-8 with
// U+FFFD in its place, dates to the second).
TEST(IndexWriting, SameBytesAsJsonWriterAndReadBackAlike)
{
    SyncIndex index;
    auto add = [&](const std::string& key, const std::function<void(ReceivedAsset&)>& change) {
        // A key of 64 characters doubles as the hash, as in an ordinary entry. Any other key gets
        // a hash of its own, so a reader or writer that took one for the other would show up in
        // the dump.
        ReceivedAsset a = tricky(key.size() == 64 ? key : std::string(64, 'b'));
        change(a);
        index.insert_or_assign(key, a);
    };
    add(std::string(64, '0'), [](ReceivedAsset&) {});
    add(std::string(64, '1'), [](ReceivedAsset& a) {
        // Carries 123,456 microseconds past the second, which the written date does not keep; the
        // expected index built further down is cut to match.
        a.takenAt = Date(std::chrono::microseconds(1'700'000'000'123'456));
        a.photosID = "CF1E2D3C-0000-4000-8000-000000000001/L0/001";
        a.filePath = "/home/user/Pictures/Tavro/Pixel 8/2026/01/IMG_0001 (2).jpg";
        a.kind = AssetKind::video;
    });
    add(std::string(64, '2'), [](ReceivedAsset& a) {
        a.name = "q\"b\\s/\b\f\n\r\t\x01\x1f\x7f";
        // Empty but present strings have to come back as such, not as absent fields.
        a.deviceID = "";
        a.filePath = "";
        a.photosID = "";
        a.kind = AssetKind::screenshot;
    });
    add(std::string(64, '3'), [](ReceivedAsset& a) {
        // Mixes sequences of two, four and three bytes, all well formed, so they must pass through
        // unchanged.
        a.name = "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80 \xE2\x82\xAC.heic";
        a.filePath = "/Bilder/\xE6\x97\xA5\xE6\x9C\xAC/\xF0\x9F\x93\xB7.jpg";
    });
    add(std::string(64, '4'), [](ReceivedAsset& a) {
        // Each piece breaks UTF-8 in another way: a byte that never occurs in it, a lead byte with
        // nothing to follow, an overlong slash, an encoded surrogate, and a code point just past
        // U+10FFFF.
        a.name = "bad\xFF\xC3 \xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80";
        a.deviceID = "usb-Cam\xFF";
    });
    add(std::string(64, '5'), [](ReceivedAsset& a) {
        a.size = std::numeric_limits<std::int64_t>::max();
        a.takenAt = kEarliestDate;
        a.receivedAt = kLatestDate;
    });
    add(std::string(64, '6'), [](ReceivedAsset& a) {
        // The smallest value has no positive counterpart in 64 bits, so digits cannot be made by
        // simply negating it first.
        a.size = std::numeric_limits<std::int64_t>::min();
        a.receivedAt = Date{};
    });
    add(std::string(64, '7'), [](ReceivedAsset& a) { a.size = -1; });
    add("key \"not\" the hash\n", [](ReceivedAsset& a) { a.hash = "not hex"; });
    add("", [](ReceivedAsset& a) { a.hash = ""; });
    // A character that needs care at each place of an 8-byte word.
    for (int at = 0; at < 17; ++at)
        add(std::string(63, 'c') + char('a' + at), [at](ReceivedAsset& a) {
            // Twenty characters leave room for positions 0 to 16, which span two full words and
            // the start of a third. The odd character cycles through a quote, a control character
            // and an invalid byte: position 4 gives 4 % 3 == 1, so the control character. The path
            // moves a backslash along in the same way, there as the last character.
            a.name = std::string(20, 'n');
            a.name[static_cast<std::size_t>(at)] = at % 3 == 0 ? '"' : at % 3 == 1 ? '\x02' : '\xFF';
            a.filePath = std::string(static_cast<std::size_t>(at), 'p') + "\\";
        });

    const std::string written = encodeIndex(index);
    EXPECT_EQ(written, referenceEncoding(index));
    EXPECT_TRUE(nlohmann::json::accept(written)); // valid UTF-8 JSON

    // The values, as JsonReader reads what was written.
    SyncIndex expected;
    // Builds what a reader should return by applying the writer's losses to a copy of each asset,
    // so the original index remains available for writing to a file below.
    for (const auto& [key, asset] : index) {
        ReceivedAsset a = asset;
        for (std::string* s : {&a.hash, &a.name, &a.deviceID})
            *s = toValidUTF8(*s);
        // Only optionals that hold a value are touched, so an absent field stays absent.
        for (auto* s : {&a.photosID, &a.filePath})
            if (*s)
                **s = toValidUTF8(**s);
        // Floor rounds towards the past even before 1970. A plain cast would round towards zero
        // there and land one second later than the floor.
        if (a.takenAt)
            a.takenAt = std::chrono::floor<std::chrono::seconds>(*a.takenAt);
        a.receivedAt = std::chrono::floor<std::chrono::seconds>(a.receivedAt);
        // Keys get the same repair as values, since they are written as JSON strings too.
        expected.insert_or_assign(toValidUTF8(key), a);
    }
    EXPECT_EQ(dump(decodeIndexWithReader(written)), dump(expected));
    EXPECT_EQ(dump(decodeIndex(written)), dump(expected));

    test::TempHome home;
    const fs::path file = home.root() / "index.json";
    ASSERT_TRUE(writeIndexFile(file, index));
    EXPECT_EQ(test::readText(file), written);
    EXPECT_EQ(dump(readIndexFile(file)), dump(expected));
    // The mask drops special bits such as set-user-ID. What remains must be exactly read and write
    // for the owner, with nothing for group or others.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// A file of many pieces is the one encodeIndex makes, and nothing is left
// beside it; a folder that cannot take it is logged as any state file.
TEST(IndexWriting, FileInPiecesIsTheWholeIndex)
{
    SyncIndex index;
    for (int i = 0; i < 30'000; ++i) {
        // Starting at 1'000'000 keeps the number at seven digits, so with 57 letters every hash
        // has 64 characters and is unique.
        ReceivedAsset a = tricky(std::to_string(1'000'000 + i) + std::string(57, 'f'));
        a.filePath = "/home/user/Pictures/Tavro/Pixel 8/2026/01/" + std::string(200, 'x') + std::to_string(i);
        index.insert_or_assign(a.hash, a);
    }
    test::TempHome home;
    // A folder of its own makes the later count meaningful: one entry means index.json alone, with
    // no temporary file left next to it.
    const fs::path dir = home.root() / "state";
    fs::create_directories(dir);
    ASSERT_TRUE(writeIndexFile(dir / "index.json", index));
    const std::string text = test::readText(dir / "index.json");
    // Makes sure the index really is large. Key, hash and path alone come to at least 370 bytes an
    // entry, or about 11 million bytes for 30,000, against a bound of 8,388,608.
    EXPECT_GT(text.size(), std::size_t(8) << 20);
    EXPECT_EQ(text, encodeIndex(index));
    EXPECT_EQ(dump(readIndexFile(dir / "index.json")), dump(index));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1);

    EXPECT_FALSE(writeIndexFile(dir / "missing" / "index.json", index));
    // The log has to be flushed before it is read, or the message might not be in the file yet.
    flushLog();
    EXPECT_NE(test::readText(home.support() / "tavro.log").find("[ERROR] Could not write index.json: "),
              std::string::npos);
}

// A big document is parsed in runs cut at '},"'; a cut that falls at the end
// of a string, or a key seen again in a later run, must not change a thing.
TEST(IndexDecoding, BigDocumentsReadAsJsonReaderReadsThem)
{
    // With 1, every entry holds misleading text; with 997, only 31 of the 30,000 do, so wrong
    // places to cut are rare among good ones.
    for (const int every : {1, 997}) {
        SyncIndex index;
        for (int i = 0; i < 30'000; ++i) {
            ReceivedAsset a = tricky(std::to_string(1'000'000 + i) + std::string(57, 'e'));
            // Once the closing quote is written, this name ends in the same three bytes that
            // separate two entries, although they belong to a string. The path below does the
            // same.
            if (i % every == 0)
                a.name = "odd},";
            a.filePath = "/p/" + std::string(300, 'x') + (i % every == 0 ? "}," : "");
            index.insert_or_assign(a.hash, a);
        }
        std::string text = encodeIndex(index);
        // Repeats the first key written and goes in just before the final brace, so the two copies
        // lie at opposite ends of the document. The later one must win.
        const std::string again = "\"" + index.begin()->first + "\":" + withMember("size", "999");
        text.insert(text.size() - 1, "," + again);
        const std::string expected = dump(decodeIndexWithReader(text));
        // Guards the test itself: dump puts the size between spaces, so this proves that the
        // reference took the repeated entry. Otherwise both readers could agree on having missed
        // it.
        EXPECT_NE(expected.find(" 999 "), std::string::npos);
        EXPECT_EQ(dump(decodeIndex(text)), expected) << every;
    }
}

// Keys that do not look like hashes give only weak cuts; paths that end in
// "}," near the first one put it inside a string. That piece and the next
// fail, the two are read again as one, and the rest as before.
TEST(IndexDecoding, AWrongCutIsMendedByTheNextOne)
{
    // The keys are the same on every call; only the paths chosen by odd change. That lets one call
    // find out the walking order and a second one use it.
    auto make = [](const std::function<bool(const std::string&)>& odd) {
        SyncIndex index;
        for (int i = 0; i < 30'000; ++i) {
            const std::string key = "entry " + std::to_string(i);
            ReceivedAsset a = tricky(key);
            a.name = "IMG_" + std::to_string(i) + ".jpg";
            a.filePath = "/p/" + std::string(300, 'x') + (odd(key) ? "}," : "");
            index.insert_or_assign(key, a);
        }
        return index;
    };
    // The same keys in the same order give the same layout: the entries of
    // the first 6 MB are the first 15,000 the index walks through.
    std::set<std::string> first;
    // The first call marks no path and serves only to learn which keys come first. Taking "entry
    // 0" to "entry 14999" would not do, as the walking order need not follow the numbers.
    for (const auto& [key, asset] : make([](const std::string&) { return false; }))
        if (first.size() < 15'000)
            first.insert(key);
    const std::string text = encodeIndex(make([&](const std::string& key) { return first.count(key) > 0; }));
    // Well past the 6 MB that hold the misleading paths, so ordinary entries follow them and the
    // reading after the mended piece is covered as well.
    ASSERT_GT(text.size(), std::size_t(10) << 20);
    const std::string expected = dump(decodeIndexWithReader(text));
    EXPECT_EQ(dump(decodeIndex(text)), expected);
}

namespace {

// How another program may write the same index: spaces after the separators
// or lines and indents, keys in upper case, every byte past ASCII escaped
// (pairs of surrogates beyond the first plane), a byte that is not UTF-8.
struct Style {
    // The defaults describe compact output, so each style names only what it changes. The indent
    // is added after every separator and inside the outer braces, but not next to a record's own
    // braces.
    const char* name = "";
    std::string memberSep = ",", keySep = ":", indent = "";
    bool upperKeys = false, escapeAll = false;
    int invalidEvery = 0;
};

std::string quoted(std::string_view s, bool escapeAll)
{
    if (!escapeAll) {
        std::string out;
        JsonWriter::appendEscaped(out, s);
        return out;
    }
    std::string out = "\"";
    char buf[16];
    // Expects well-formed UTF-8 without control characters, as continuation bytes are read without
    // a check and ASCII is copied except for the quote and the backslash. The style that escapes
    // everything adds no invalid byte, so its names and paths keep to this.
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out += c == '"' ? "\\\"" : c == '\\' ? "\\\\" : std::string(1, static_cast<char>(c));
            ++i;
            continue;
        }
        const int n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        std::uint32_t cp = c & (0x7F >> n);
        for (int k = 1; k < n; ++k)
            cp = cp << 6 | (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0x3F);
        i += static_cast<std::size_t>(n);
        auto unit = [&](std::uint32_t u) {
            std::snprintf(buf, sizeof buf, "\\u%04x", u);
            out += buf;
        };
        if (cp >= 0x10000) {
            unit(0xD800 + ((cp - 0x10000) >> 10));
            unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return out + "\"";
}

// Assembles the text by hand instead of using JsonWriter for the whole, because separators,
// indents and escapes have to vary. The result depends only on the style and the count.
std::string written(const Style& style, int entries)
{
    std::string out = "{" + style.indent;
    for (int i = 0; i < entries; ++i) {
        std::string key = std::to_string(1'000'000 + i) + std::string(57, 'e');
        if (style.upperKeys)
            for (auto& c : key)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        std::string name =
            "IMG_" + std::to_string(i) + (i % 7 == 0 ? " \xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80" : "") + ".jpg";
        // Zero is tested first, since i % 0 is undefined.
        if (style.invalidEvery && i % style.invalidEvery == 0)
            name += "\xFF";
        const std::string sep = style.memberSep + style.indent;
        if (i > 0)
            out += sep;
        // The size is the entry's number and the name contains it too, so a lost, doubled or
        // swapped entry changes the dump. Keys are plain ASCII and are not affected by escapeAll;
        // the name appears in the path as well, so both carry the escapes.
        out += quoted(key, false) + style.keySep + "{" + quoted("hash", false) + style.keySep + quoted(key, false) + sep
            + "\"size\"" + style.keySep + std::to_string(i) + sep + "\"name\"" + style.keySep
            + quoted(name, style.escapeAll) + sep + "\"kind\"" + style.keySep + "\"photo\"" + sep + "\"deviceID\""
            + style.keySep + "\"p1\"" + sep + "\"receivedAt\"" + style.keySep + "\"2026-01-31T09:05:00Z\"" + sep
            + "\"filePath\"" + style.keySep
            + quoted("/home/user/Pictures/" + std::string(250, 'x') + "/" + name, style.escapeAll) + "}";
    }
    return out + style.indent + "}";
}

} // namespace

// Documents of other writers, big enough to be read in pieces, read as
// JsonReader reads them.
TEST(IndexDecoding, OtherWritersReadAsJsonReaderReadsThem)
{
    // Designated initialisers have to follow the order in which Style declares its members.
    const Style styles[] = {
        {.name = "spaces", .memberSep = ", ", .keySep = ": "},
        {.name = "lines", .keySep = ": ", .indent = "\n  "},
        {.name = "upper-case keys", .upperKeys = true},
        {.name = "all escaped", .memberSep = ", ", .keySep = ": ", .escapeAll = true},
        {.name = "some not UTF-8", .invalidEvery = 4999},
    };
    for (const Style& style : styles) {
        const std::string text = written(style, 30'000);
        // If the text shrank, the document might no longer be read in pieces and the test would
        // pass without covering that.
        ASSERT_GT(text.size(), std::size_t(12) << 20) << style.name;
        const std::string expected = dump(decodeIndexWithReader(text));
        // The last entry must be in the reference result; two failed or shortened readings would
        // otherwise count as agreement.
        ASSERT_NE(expected.find("IMG_29999.jpg"), std::string::npos) << style.name;
        EXPECT_EQ(dump(decodeIndex(text)), expected) << style.name;
        // A new home for each style keeps one document's file from being read for the next.
        test::TempHome home;
        test::writeText(home.root() / "index.json", text);
        EXPECT_EQ(dump(readIndexFile(home.root() / "index.json")), expected) << style.name;
    }
}

// A big document that is broken somewhere fails with JsonReader's own words.
TEST(IndexDecoding, BrokenBigDocumentsFailAsJsonReaderFails)
{
    const std::string good = written(Style{.name = "plain"}, 30'000);
    // The search starts at half the length, so the damage sits far from both ends, with thousands
    // of good records before and after it.
    const std::size_t middle = good.find("\"size\"", good.size() / 2);
    // The four break at different levels. Cutting 100 bytes ends the text inside the last path.
    // Dropping a quote makes the key run on to the next quote, a syntax error. "sise" is still
    // valid JSON but leaves the record without its size. The extra brace follows a complete
    // document.
    const std::pair<const char*, std::string> broken[] = {
        {"cut short", good.substr(0, good.size() - 100)},
        {"syntax in the middle", std::string(good).replace(middle, 6, "\"size")},
        {"record in the middle", std::string(good).replace(middle, 6, "\"sise\"")},
        {"one more brace", good + "}"},
    };
    for (const auto& [name, text] : broken) {
        // Both start as "accepted", so a decoder that does not throw is visible. The check on the
        // reference proves that the document really is broken; comparing the messages then demands
        // the same wording and not just a failure on both sides.
        std::string reference = "accepted", fast = "accepted";
        try {
            decodeIndexWithReader(text);
        } catch (const DecodingError& e) {
            reference = e.what();
        }
        try {
            decodeIndex(text);
        } catch (const DecodingError& e) {
            fast = e.what();
        }
        EXPECT_NE(reference, "accepted") << name;
        EXPECT_EQ(fast, reference) << name;
    }
}
