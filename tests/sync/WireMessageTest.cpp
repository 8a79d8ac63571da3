// The JSON coding of messages.

#include "sync/Message.h"
#include "sync/WireError.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace tavro;
using nlohmann::json;

namespace {

// Checks the JSON coding of Message in both directions, and the conversion between times and the
// milliseconds that messages carry. decodes turns a decoding attempt into yes or no for the tables
// of bodies, and holds refusals to one error kind and one text. Round trips compare whole
// messages, so a lost or swapped field shows. The time tests go through dateFromUnixMilliseconds
// and back through unixMilliseconds.
bool decodes(const std::string& body)
{
    try {
        // The message itself is dropped; what counts is whether this throws. Just WireError is
        // caught below, so an exception of another type, such as the JSON library's own, escapes
        // and fails the test.
        Message::decode(body);
        return true;
    } catch (const WireError& e) {
        EXPECT_EQ(e.kind(), WireError::Kind::badMessage);
        EXPECT_STREQ(e.what(), "Bad message: invalid JSON");
        return false;
    }
}

} // namespace

TEST(MessageTest, PingHasOnlyItsType)
{
    const Message m = Message::decode(std::string(R"({"t":"ping"})"));
    EXPECT_EQ(m, Message("ping"));
    EXPECT_EQ(m.encodeText(), R"({"t":"ping"})");
}

TEST(MessageTest, EveryFieldRoundTripsUnderItsOwnKey)
{
    Message m("begin");
    m.v = 1;
    m.device = "d";
    m.mac = "m";
    m.name = "IMG 1.jpg";
    m.nonce = "AAAA";
    m.pk = "BBBB";
    m.box = "CCCC";
    m.hashes = std::vector<std::string>{"aa", "bb"};
    m.hash = "ab";
    // This is 2^53 + 1. A detour through a double would give 9007199254740992, so the value must
    // stay an integer both ways.
    m.size = 9'007'199'254'740'993; // beyond a double's exact range
    m.mime = "image/jpeg";
    m.taken = -5;
    m.modified = 1'700'000'000'123;
    m.path = "DCIM/Camera";
    m.kind = "photo";
    m.count = 3;
    m.bytes = 4;
    m.offset = 5;
    m.limit = 6'000'000;
    // Set but false: it has to be written, unlike a field that was left unset.
    m.ok = false;
    m.duplicate = true;
    m.error = "busy";
    m.code = "bad_request";
    m.message = "Grüße \"quoted\"";
    const json j = json::parse(m.encodeText());
    // The 24 fields set above and "t". Two fields sharing a key, or one left out, would make the
    // count smaller.
    EXPECT_EQ(j.size(), 25u);
    EXPECT_EQ(j["size"].get<std::int64_t>(), 9'007'199'254'740'993);
    EXPECT_EQ(j["ok"], false);
    EXPECT_EQ(Message::decode(m.encode()), m);
}

TEST(MessageTest, DoneRepliesCarryOnlyTheirFields)
{
    Message duplicate("done");
    duplicate.hash = "ab";
    duplicate.ok = true;
    duplicate.duplicate = true;
    // Compares parsed objects, so the order in which the keys are written does not matter.
    EXPECT_EQ(json::parse(duplicate.encodeText()),
              json::parse(R"({"t":"done","hash":"ab","ok":true,"duplicate":true})"));

    Message busy("done");
    busy.hash = "ab";
    busy.ok = false;
    busy.error = "busy";
    busy.message = "Already being received on another connection";
    const json j = json::parse(busy.encodeText());
    // An unset flag is left out rather than written as false, while ok, which was set to false, is
    // there.
    EXPECT_FALSE(j.contains("duplicate"));
    EXPECT_EQ(j["ok"], false);
    EXPECT_EQ(j["error"], "busy");
}

TEST(MessageTest, AbsentNullAndUnknownKeys)
{
    const Message m = Message::decode(std::string(R"({"t":"check","hashes":null,"size":null,"extra":[1,{"x":2}]})"));
    // A null counts as an absent key, and an unknown key is skipped with all that is nested in it.
    EXPECT_EQ(m, Message("check"));
    // A null written by the phone is never written back.
    EXPECT_EQ(m.encodeText(), R"({"t":"check"})");
}

TEST(MessageTest, GoodAndBadFieldForms)
{
    struct Case {
        const char* body;
        bool good;
    };
    // Integers are judged by value, not by spelling: 12.0 is whole and passes, 1.5 does not, and
    // 1e300 is whole but too large. The limits are those of a signed 64-bit integer, so
    // 9223372036854775807 passes and one more fails. One wrong element refuses the whole hash
    // list, and a second object after the first refuses the body.
    const std::vector<Case> cases = {
        // the shape
        {R"({"t":"x"})", true},
        {R"( {"t":"x"} )", true},
        {R"({})", false},
        {R"({"t":1})", false},
        {R"({"t":null})", false},
        {R"(["t","x"])", false},
        {R"("x")", false},
        {R"({"t":"x"} {"t":"y"})", false},
        {R"({"t":"x")", false},
        {"", false},
        {"{\"t\":\"\xff\"}", true}, // not UTF-8: read with U+FFFD
        // integers
        {R"({"t":"x","size":12})", true},
        {R"({"t":"x","size":-1})", true},
        {R"({"t":"x","size":12.0})", true},
        {R"({"t":"x","size":"12"})", false},
        {R"({"t":"x","size":1.5})", false},
        {R"({"t":"x","size":true})", false},
        {R"({"t":"x","size":9223372036854775807})", true},
        {R"({"t":"x","size":9223372036854775808})", false},
        {R"({"t":"x","size":-9223372036854775808})", true},
        {R"({"t":"x","size":-9223372036854775809})", false},
        {R"({"t":"x","taken":1e300})", false},
        {R"({"t":"x","offset":[]})", false},
        // Bools
        {R"({"t":"x","ok":true})", true},
        {R"({"t":"x","ok":1})", false},
        {R"({"t":"x","duplicate":"true"})", false},
        // strings
        {R"({"t":"x","name":"a"})", true},
        {R"({"t":"x","name":5})", false},
        {R"({"t":"x","hash":{}})", false},
        // the hash list
        {R"({"t":"x","hashes":[]})", true},
        {R"({"t":"x","hashes":["a","b"]})", true},
        {R"({"t":"x","hashes":["a",1]})", false},
        {R"({"t":"x","hashes":["a",null]})", false},
        {R"({"t":"x","hashes":"a"})", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodes(c.body), c.good) << c.body;
}

// Nesting had no bound: one frame of "[" took hundreds of MiB to parse.
TEST(MessageTest, NestingDeeperThan64LevelsIsRefused)
{
    // levels counts the message object itself.
    auto nested = [](std::size_t levels) {
        // The message object is level one, so 64 levels mean 63 arrays inside it.
        return R"({"t":"x","extra":)" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
    };
    EXPECT_TRUE(decodes(nested(64)));
    EXPECT_FALSE(decodes(nested(65)));
    // Objects count like arrays: the message, 63 arrays and the inner object make 65 levels.
    EXPECT_FALSE(decodes(R"({"t":"x","extra":)" + std::string(63, '[') + R"({"a":1})" + std::string(63, ']') + "}"));
    EXPECT_FALSE(decodes(std::string(8 * 1024 * 1024, '[')));
}

TEST(MessageTest, ValuesReadBack)
{
    const Message m = Message::decode(
        std::string(R"({"t":"begin","hash":"AB","size":12.0,"hashes":["x"],"ok":true,"name":"a\u00e9"})"));
    // The hash comes back in the case it was sent; decoding does not fold it to lower case.
    EXPECT_EQ(m.hash, "AB");
    EXPECT_EQ(m.size, 12);
    EXPECT_EQ(m.hashes, std::vector<std::string>{"x"});
    EXPECT_EQ(m.ok, true);
    EXPECT_EQ(m.name, "a\xc3\xa9");
    EXPECT_FALSE(m.duplicate);
}

TEST(MessageTest, TimesAreWholeMilliseconds)
{
    using namespace std::chrono;
    // 1500.7 ms: the fraction is cut off, giving 1500 and not 1501.
    const auto t = system_clock::time_point(milliseconds(1500) + microseconds(700));
    EXPECT_EQ(unixMilliseconds(t), 1500);
    EXPECT_EQ(dateFromUnixMilliseconds(1500)->time_since_epoch(), milliseconds(1500));
    EXPECT_EQ(unixMilliseconds(*dateFromUnixMilliseconds(-1)), -1);
}

// Times past what the system clock holds were clamped to 2262: a wrong date.
// Any four-digit year is kept; beyond that there is no date.
TEST(MessageTest, TimesOfAnyFourDigitYearAndNoOthers)
{
    struct Case {
        // The table holds the first and last millisecond with a date, and the neighbours just
        // outside. 253402300799999 is the end of the year 9999, and one more has no date. The two
        // extremes of the type must be refused without overflowing on the way.
        std::int64_t ms;
        const char* date; // nullptr: no date
    } const cases[] = {
        {10'413'792'000'000, "2300-01-01T00:00:00Z"},
        {-11'676'096'000'000, "1600-01-01T00:00:00Z"},
        {253'402'300'799'999, "9999-12-31T23:59:59Z"},
        {-62'167'219'200'000, "0000-01-01T00:00:00Z"},
        {253'402'300'800'000, nullptr},
        {-62'167'219'200'001, nullptr},
        {std::numeric_limits<std::int64_t>::max(), nullptr},
        {std::numeric_limits<std::int64_t>::min(), nullptr},
    };
    for (const auto& c : cases) {
        const auto d = dateFromUnixMilliseconds(c.ms);
        if (!c.date) {
            EXPECT_FALSE(d) << c.ms;
            continue;
        }
        ASSERT_TRUE(d) << c.ms;
        EXPECT_EQ(formatISODate(*d), c.date);
        // The text shows whole seconds, so 23:59:59.999 prints as 23:59:59. This comparison proves
        // that the milliseconds were kept.
        EXPECT_EQ(unixMilliseconds(*d), c.ms);
    }
}

TEST(MessageTest, EncodingNeverFailsOnBrokenText)
{
    Message m("error");
    // Text of our own can be broken too, for instance when it quotes a file name. The encoded
    // message must still be one that decode accepts.
    m.message = "bad \xff byte";
    EXPECT_NO_THROW(Message::decode(m.encode()));
}

// A name that is not UTF-8 ended the session, and text like it was later
// written into the state files; bad bytes now read as U+FFFD.
TEST(MessageTest, TextThatIsNotUTF8ReadsWithReplacementCharacters)
{
    struct Case {
        const char* what;
        // Expect one U+FFFD for each bad byte in these cases: two for the overlong slash, three
        // for the surrogate. That slash literal is split before "b", which is a hex digit and
        // would otherwise be read into the escape.
        std::string name, expected;
    } const cases[] = {
        {"stray byte", "IMG\xff.jpg", "IMG\uFFFD.jpg"},
        {"cut sequence", "caf\xc3", "caf\uFFFD"},
        {"overlong slash",
         "a\xc0\xaf"
         "b",
         "a\uFFFD\uFFFD"
         "b"},
        {"surrogate", "x\xed\xa0\x80", "x\uFFFD\uFFFD\uFFFD"},
        {"valid stays", "Fotos \u00e9t\u00e9 \U0001F600", "Fotos \u00e9t\u00e9 \U0001F600"},
    };
    for (const auto& c : cases) {
        // The name is pasted in without escaping, so the names in the table must not hold quotes
        // or backslashes. The hash is checked as well, to show that the fields around the bad text
        // are read as usual.
        const auto m = Message::decode(R"({"t":"begin","hash":"ab","size":1,"name":")" + c.name + "\"}");
        EXPECT_EQ(m.name, c.expected) << c.what;
        EXPECT_EQ(m.hash, "ab") << c.what;
    }
    // Outside a string such a byte is still no JSON.
    EXPECT_FALSE(decodes("{\"t\":\"ping\"}\xff"));
}
