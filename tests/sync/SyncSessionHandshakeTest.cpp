// Pairing and hello against a real server: replies, checks in order, the
// moment a session counts as connected, and every way a handshake ends.

#include "SyncFixture.h"

#include "sync/SteadyTimer.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

using namespace tavro;
using namespace tavro::test;
using nlohmann::json;

namespace {

// Handshake tests talk to a running server through a TestPhone and then look at the reply, the
// model and the log. The helpers cover exchanges in plain frames: payload() is what a phone seals
// into its pairing box, answerTo() performs one question and answer on a fresh connection, and
// error() builds the exact reply to compare with. Tests that get past "hello" drive the phone step
// by step instead, since the connection then stays open.
class HandshakeTest : public SyncFixture {
protected:
    json payload(const std::string& token) const
    {
        return {{"token", token}, {"name", "Pixel"}, {"model", "Pixel 8"}, {"manufacturer", "Google"}};
    }

    // Sends one plain message, returns the plain answer; the connection must close after it.
    json answerTo(TestPhone& phone, const json& message)
    {
        // Checks here are EXPECT, not ASSERT: a fatal assertion returns without a value, which a
        // function returning json cannot do. A missing reply becomes an empty object, so the
        // caller's comparison fails instead of reading an empty optional.
        EXPECT_TRUE(phone.connect(port()));
        EXPECT_TRUE(phone.sendPlain(message));
        auto reply = phone.readPlain();
        EXPECT_TRUE(reply.has_value());
        EXPECT_TRUE(phone.waitClosed());
        return reply.value_or(json::object());
    }

    static json error(const char* code, const char* message)
    {
        return {{"t", "error"}, {"code", code}, {"message", message}};
    }
};

TEST_F(HandshakeTest, PairingStoresThePhoneAnswersAndCloses)
{
    model->startPairing();
    ASSERT_TRUE(model->pairing());
    TestPhone phone;
    const json reply = answerTo(phone, phone.pairRequest(macKey(), payload(model->pairing()->token)));
    EXPECT_EQ(reply, (json{{"t", "pair_ok"}, {"mac", model->identity().id}, {"name", "Test Mac"}}));
    ASSERT_EQ(model->devices().size(), 1u);
    const PairedDevice& d = model->devices()[0];
    EXPECT_EQ(d.id, "phone-1");
    EXPECT_EQ(d.name, "Pixel");
    EXPECT_EQ(d.model, "Pixel 8");
    EXPECT_EQ(d.manufacturer, "Google");
    EXPECT_EQ(d.publicKey, phone.publicKey());
    // Exact equality works because the pairing time comes from the fixture's clock, not from the
    // system's.
    EXPECT_EQ(d.pairedAt, clock.t);
    EXPECT_FALSE(model->pairing()); // a token works once
    EXPECT_TRUE(logHas("Paired with Pixel (Google Pixel 8)"));
    // A pairing connection ends after its answer and does not count as a connected phone; that
    // takes a later "hello".
    EXPECT_TRUE(model->connected().empty());
}

TEST_F(HandshakeTest, PairingWithoutOptionalFieldsLeavesThemEmpty)
{
    model->startPairing();
    TestPhone phone;
    answerTo(phone, phone.pairRequest(macKey(), {{"token", model->pairing()->token}, {"name", "Moto"}}));
    ASSERT_EQ(model->devices().size(), 1u);
    EXPECT_EQ(model->devices()[0].model, "");
    EXPECT_EQ(model->devices()[0].manufacturer, "");
}

// A phone name that is not UTF-8 was refused as a whole, or else written into
// "devices.json" as it came; it is kept with U+FFFD in place of the bad bytes.
TEST_F(HandshakeTest, PhoneNameThatIsNotUTF8IsStoredWithReplacementCharacters)
{
    model->startPairing();
    TestPhone phone;
    // Built by hand because nlohmann's dump() throws on a string that is not UTF-8. 0xff is never
    // valid, and 0xc3 opens a two-byte sequence that the closing quote cuts short. That quote must
    // survive as the end of the JSON string, so each name gets exactly one U+FFFD.
    const std::string payload =
        R"({"token":")" + model->pairing()->token + "\",\"name\":\"Pixel\xff\",\"model\":\"P\xc3\"}";
    const json reply = answerTo(phone, phone.pairRequest(macKey(), payload));
    EXPECT_EQ(reply.value("t", ""), "pair_ok");
    ASSERT_EQ(model->devices().size(), 1u);
    EXPECT_EQ(model->devices()[0].name, "Pixel\uFFFD");
    EXPECT_EQ(model->devices()[0].model, "P\uFFFD");
    // The parser rejects invalid UTF-8, so parsing the file again shows that no bad byte reached
    // the disk.
    EXPECT_NO_THROW(json::parse(readText(home.support() / "devices.json")));
}

TEST_F(HandshakeTest, WrongOrExpiredTokenIsRefusedAndTheOfferStays)
{
    const auto expired = error("invalid_token", "This pairing code has expired. Show a new code on your Mac.");
    model->startPairing();
    const std::string token = model->pairing()->token;
    TestPhone phone;
    // One extra character makes the token wrong while the offer is still current. The reply is the
    // same as for an expired token, so a phone cannot tell the two apart.
    EXPECT_EQ(answerTo(phone, phone.pairRequest(macKey(), payload(token + "x"))), expired);
    EXPECT_TRUE(model->pairing());

    // The right token is sent this time, so only the passed time can be the reason for the
    // refusal.
    clock.advance(std::chrono::seconds(601));
    EXPECT_EQ(answerTo(phone, phone.pairRequest(macKey(), payload(token))), expired);
    EXPECT_TRUE(model->devices().empty());
}

TEST_F(HandshakeTest, MalformedPairingRequests)
{
    model->startPairing();
    TestPhone phone;
    const json good = phone.pairRequest(macKey(), payload(model->pairing()->token));
    const auto malformed = error("bad_request", "Malformed pairing request");
    const auto invalid = error("invalid_token", "This pairing code is not valid.");
    // Has the length and leading 4 of an uncompressed curve point, so it passes as well formed and
    // is refused only when used as a key. That is why its case expects "invalid_token" and not
    // "bad_request".
    Blob offCurve(65, 1);
    offCurve[0] = 4;
    TestPhone stranger;
    struct Case {
        const char* what;
        std::function<void(json&)> change;
        json expected;
    };
    // The first five cases lack a field or hold one of the wrong form, and are answered
    // "bad_request". The last three are well formed, but the key or the box turns out to be
    // unusable; they share one "invalid_token" reply that does not say which step failed.
    const Case cases[] = {
        {"no device", [](json& m) { m.erase("device"); }, malformed},
        {"no pk", [](json& m) { m.erase("pk"); }, malformed},
        {"pk not Base64", [](json& m) { m["pk"] = "not*base64"; }, malformed},
        {"nonce of 16 bytes", [](json& m) { m["nonce"] = base64(Blob(16, 7)); }, malformed},
        {"no box", [](json& m) { m.erase("box"); }, malformed},
        {"pk not on the curve", [&](json& m) { m["pk"] = base64(offCurve); }, invalid},
        {"box for another key", [&](json& m) { m["pk"] = base64(stranger.publicKey()); }, invalid},
        {"box not JSON", [&](json& m) { m["box"] = base64(Blob(40, 9)); }, invalid},
    };
    for (const auto& c : cases) {
        // Every case changes its own copy of the good request, so one field is wrong at a time and
        // the cases do not affect each other.
        json request = good;
        c.change(request);
        EXPECT_EQ(answerTo(phone, request), c.expected) << c.what;
    }
    EXPECT_TRUE(model->devices().empty());
    EXPECT_TRUE(model->pairing()); // nothing consumed the offer
}

TEST_F(HandshakeTest, FirstFrameMustBePairOrHello)
{
    TestPhone phone;
    EXPECT_EQ(answerTo(phone, {{"t", "ping"}}), error("bad_request", "Expected pair or hello"));
}

TEST_F(HandshakeTest, FirstFrameThatIsNoMessageEndsWithoutReply)
{
    TestPhone phone;
    ASSERT_TRUE(phone.connect(port()));
    // This is valid JSON, but "t" is a number. It counts as no message at all and the session ends
    // silently, unlike a readable message of the wrong kind, which gets an error reply.
    ASSERT_TRUE(phone.sendFrame(blob("{\"t\":1}")));
    EXPECT_FALSE(phone.readFrame(3s));
    EXPECT_TRUE(phone.waitClosed());
    EXPECT_TRUE(logHas("ended: Bad message: invalid JSON"));
}

TEST_F(HandshakeTest, OversizedFirstFrameIsRefusedBeforeItsBody)
{
    TestPhone phone;
    ASSERT_TRUE(phone.connect(port()));
    // The length prefix is four bytes, highest first: 0x00010001 is 65,536 + 1. As no body
    // follows, the close can only come from the announced length.
    ASSERT_TRUE(phone.sendRaw({0x00, 0x01, 0x00, 0x01})); // 65,537 bytes announced, none sent
    EXPECT_TRUE(phone.waitClosed());
    EXPECT_TRUE(logHas("ended: Frame too large (65537 bytes)"));

    // 65,536 is still read.
    ASSERT_TRUE(phone.connect(port()));
    // The size with an empty pad gives the overhead: {"pad":"","t":"ping"} is 21 bytes, so 65,515
    // characters of padding make exactly 65,536. An "x" needs no escaping and adds one byte each.
    const std::string base = json({{"t", "ping"}, {"pad", ""}}).dump();
    const std::string text = json({{"t", "ping"}, {"pad", std::string(65536 - base.size(), 'x')}}).dump();
    ASSERT_EQ(text.size(), 65536u);
    ASSERT_TRUE(phone.sendFrame(blob(text)));
    auto reply = phone.readPlain();
    ASSERT_TRUE(reply);
    // This answer needs "t" to be parsed, so the whole frame was read and not just let through by
    // its length.
    EXPECT_EQ((*reply)["message"], "Expected pair or hello");
}

TEST_F(HandshakeTest, HelloOfAPairedPhone)
{
    TestPhone phone;
    pair(phone);
    ASSERT_TRUE(phone.connect(port()));
    auto ok = phone.hello(macKey());
    ASSERT_TRUE(ok);
    EXPECT_EQ((*ok)["t"], "hello_ok");
    EXPECT_EQ((*ok)["mac"], model->identity().id);
    EXPECT_EQ((*ok)["name"], "Test Mac");
    // 32 bytes in Base64 are 44 characters, padding included.
    EXPECT_EQ((*ok)["nonce"].get<std::string>().size(), 44u);
    // Without a bandwidth setting the key is left out, not sent as zero.
    EXPECT_FALSE(ok->contains("limit"));

    // Not connected before the first sealed frame.
    pumpUntil([] { return false; }, 50ms);
    EXPECT_TRUE(model->connected().empty());

    // The first sealed frame that opens proves the phone holds its key. Only then do the address,
    // the time last seen and the connected state reach the model.
    auto pong = phone.request({{"t", "ping"}});
    ASSERT_TRUE(pong);
    EXPECT_EQ(*pong, json({{"t", "pong"}}));
    EXPECT_EQ(model->connected(), std::set<std::string>{"phone-1"});
    EXPECT_EQ(model->device("phone-1")->lastAddress, "127.0.0.1");
    EXPECT_EQ(model->device("phone-1")->lastSeen, clock.t);
    EXPECT_TRUE(model->live().count("phone-1"));
    // The text stops at the colon because the phone's own port differs from run to run.
    EXPECT_TRUE(logHas("Pixel connected from 127.0.0.1:"));

    auto bye = phone.request({{"t", "bye"}});
    ASSERT_TRUE(bye);
    EXPECT_EQ(*bye, json({{"t", "bye"}}));
    EXPECT_TRUE(phone.waitClosed());
    // The phone may see the close before the model hears of the session's end, so this waits
    // instead of checking at once.
    EXPECT_TRUE(pumpUntil([&] { return model->connected().empty(); }));
    EXPECT_EQ(model->device("phone-1")->lastSync, clock.t);
    EXPECT_TRUE(model->history().empty()); // nothing arrived
}

TEST_F(HandshakeTest, HelloReportsTheBandwidthLimit)
{
    model->defaults().setValue(SettingsKey::bandwidthLimitMBps, 5);
    TestPhone phone;
    pair(phone);
    ASSERT_TRUE(phone.connect(port()));
    auto ok = phone.hello(macKey());
    ASSERT_TRUE(ok);
    // The setting is in decimal megabytes: 5 becomes 5,000,000, not 5 × 1,048,576.
    EXPECT_EQ((*ok)["limit"], 5'000'000);
}

TEST_F(HandshakeTest, HelloOfAnUnknownPhone)
{
    TestPhone phone;
    ASSERT_TRUE(phone.connect(port()));
    auto reply = phone.hello(macKey());
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, error("unknown_device", "This phone is no longer paired with this Mac."));
    EXPECT_TRUE(phone.waitClosed());
}

TEST_F(HandshakeTest, MalformedHellos)
{
    TestPhone phone;
    // Paired first, so that the cases naming "phone-1" cannot be refused as an unknown device
    // instead.
    pair(phone);
    const auto malformed = error("bad_request", "Malformed hello");
    // In turn: no device, no nonce, a nonce one byte short of 32, one byte over, and one that is
    // not Base64.
    const json cases[] = {
        {{"t", "hello"}, {"nonce", base64(Blob(32, 1))}},
        {{"t", "hello"}, {"device", "phone-1"}},
        {{"t", "hello"}, {"device", "phone-1"}, {"nonce", base64(Blob(31, 1))}},
        {{"t", "hello"}, {"device", "phone-1"}, {"nonce", base64(Blob(33, 1))}},
        {{"t", "hello"}, {"device", "phone-1"}, {"nonce", "%%%"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(answerTo(phone, c), malformed) << c.dump();
}

TEST_F(HandshakeTest, ClosingRightAfterHelloLeavesNoTrace)
{
    TestPhone phone;
    pair(phone);
    ASSERT_TRUE(phone.connect(port()));
    ASSERT_TRUE(phone.hello(macKey()));
    phone.close();
    // The checks below look for things that must be absent, so they mean something only once the
    // session has ended.
    ASSERT_TRUE(pumpUntil([&] { return server->sessionCount() == 0; }));
    EXPECT_TRUE(model->connected().empty());
    EXPECT_FALSE(model->device("phone-1")->lastSeen);
    EXPECT_EQ(log().find("Session with"), std::string::npos);
}

TEST_F(HandshakeTest, FrameThatFailsToDecryptEndsTheSession)
{
    TestPhone phone;
    connect(phone);
    // Sealed and sent in two steps so the bytes can be altered in between. One flipped bit is
    // enough to make authentication fail, and the session ends without a reply.
    Blob sealed = phone.seal(1, blob(R"({"t":"ping"})"));
    sealed[0] ^= 1;
    ASSERT_TRUE(phone.sendFrame(sealed));
    EXPECT_FALSE(phone.receive(2s));
    EXPECT_TRUE(phone.waitClosed());
    EXPECT_TRUE(logHas("Session with Pixel ended: Could not decrypt frame"));
    EXPECT_TRUE(pumpUntil([&] { return model->connected().empty(); }));
}

TEST_F(HandshakeTest, OversizedSealedFrameEndsTheSession)
{
    TestPhone phone;
    connect(phone);
    // 0x00800041 is 8 MiB (8,388,608) plus 65. The session is already proven here, so this meets
    // the general limit and not the smaller one for a first sealed frame.
    ASSERT_TRUE(phone.sendRaw({0x00, 0x80, 0x00, 0x41})); // 8,388,673
    EXPECT_TRUE(phone.waitClosed());
    EXPECT_TRUE(logHas("Session with Pixel ended: Frame too large (8388673 bytes)"));
}

// An unproven peer (a "hello" names a phone in the clear) could make the
// Mac read a whole 8 MiB first sealed frame.
TEST_F(HandshakeTest, FirstSealedFrameIsAtMostOneMiB)
{
    TestPhone phone;
    pair(phone);
    ASSERT_TRUE(phone.connect(port()));
    ASSERT_TRUE(phone.hello(macKey()));
    // 0x00100001 is 1,048,576 + 1, one byte over the limit that holds until the phone has proven
    // itself.
    ASSERT_TRUE(phone.sendRaw({0x00, 0x10, 0x00, 0x01})); // 1,048,577 announced, none sent
    EXPECT_TRUE(phone.waitClosed(3s));
    EXPECT_TRUE(logHas("ended: Frame too large (1048577 bytes)"));
    EXPECT_TRUE(model->connected().empty());

    // A "check" of exactly 1 MiB sealed is still read.
    ASSERT_TRUE(phone.connect(port()));
    ASSERT_TRUE(phone.hello(macKey()));
    // Sealing adds 16 bytes and the frame type one more, which leaves 1,048,559 for the text. With
    // 22 bytes of JSON around an empty pad, the padding is 1,048,537 characters.
    const std::size_t plain = 1'048'576 - 16 - 1;
    const std::string base = json({{"t", "check"}, {"pad", ""}}).dump();
    const json check = {{"t", "check"}, {"pad", std::string(plain - base.size(), 'x')}};
    ASSERT_EQ(check.dump().size(), plain);
    auto have = phone.request(check);
    ASSERT_TRUE(have);
    EXPECT_EQ((*have)["t"], "have");

    // Later frames may be as large as any.
    auto pong = phone.request({{"t", "ping"}, {"pad", std::string(2'000'000, 'x')}});
    ASSERT_TRUE(pong);
    EXPECT_EQ((*pong)["t"], "pong");
}

TEST_F(HandshakeTest, UnknownMessagesAreAnsweredUnknownFrameTypesEnd)
{
    TestPhone phone;
    connect(phone);
    // "hello" has a meaning only as the first plain frame. Inside a session it is an unknown
    // message, which is answered and leaves the session running, as the ping shows.
    auto reply = phone.request({{"t", "hello"}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, error("bad_request", "Unknown message hello"));
    auto pong = phone.request({{"t", "ping"}});
    ASSERT_TRUE(pong);
    EXPECT_EQ((*pong)["t"], "pong");

    ASSERT_TRUE(phone.sendSealed(3, blob("x")));
    EXPECT_TRUE(phone.waitClosed());
    EXPECT_TRUE(logHas("Session with Pixel ended: Bad message: unknown frame type 3"));
}

TEST_F(HandshakeTest, SealedFrameThatIsNoMessageEnds)
{
    TestPhone phone;
    connect(phone);
    // Valid JSON again, but an array and not an object with a "t", so it is reported as invalid
    // JSON.
    ASSERT_TRUE(phone.sendSealed(1, blob("[1,2]")));
    EXPECT_TRUE(phone.waitClosed());
    EXPECT_TRUE(logHas("Session with Pixel ended: Bad message: invalid JSON"));
}

class HandshakeTimeoutTest : public HandshakeTest {
protected:
    SyncServer::Options options() override
    {
        auto o = HandshakeTest::options();
        // Short to keep the test quick, yet every handshake in this fixture must finish its steps
        // within it. The waits of 5 s below leave room for a slow machine.
        o.limits.handshakeTimeout = std::chrono::milliseconds(200);
        return o;
    }
};

TEST_F(HandshakeTimeoutTest, SilentConnectionsAreClosed)
{
    TestPhone silent;
    ASSERT_TRUE(silent.connect(port()));
    EXPECT_TRUE(silent.waitClosed(5s));
    EXPECT_TRUE(logHas("ended: No handshake in time"));

    // After "hello_ok" the first sealed frame is due in time too.
    TestPhone phone;
    pair(phone);
    ASSERT_TRUE(phone.connect(port()));
    ASSERT_TRUE(phone.hello(macKey()));
    EXPECT_TRUE(phone.waitClosed(5s));
    EXPECT_TRUE(model->connected().empty());

    // A session that got going has no time limit of its own.
    connect(phone);
    // Twice the handshake timeout: a deadline left armed after the first sealed frame would have
    // ended the session by now.
    pumpUntil([] { return false; }, 400ms);
    auto pong = phone.request({{"t", "ping"}});
    ASSERT_TRUE(pong);
    EXPECT_EQ((*pong)["t"], "pong");
}

// Handshake deadlines that never expire on their own: deliverLate() runs the
// completion of every arming, cancelled or not, as Asio does with one it had
// already queued when the read won.
class LateDeadlines {
public:
    ExecutorTimerFactory factory()
    {
        // Timers share the state by shared_ptr, so one that a session still holds stays valid even
        // after this object is gone.
        return [state = state_](const asio::any_io_executor&) { return std::make_unique<Timer>(state); };
    }
    void deliverLate()
    {
        // Copied under the lock but run outside it: a completion that armed another timer would
        // come back into start(), lock the same mutex and deadlock, or grow the list while it is
        // being walked.
        std::vector<std::function<void()>> due;
        {
            std::lock_guard lock(state_->mutex);
            due = state_->armed;
        }
        for (auto& fn : due)
            fn();
    }

private:
    struct State {
        std::mutex mutex;
        std::vector<std::function<void()>> armed;
    };
    class Timer final : public SingleShotTimer {
    public:
        explicit Timer(std::shared_ptr<State> state) : state_(std::move(state)) {}
        // The delay is ignored; the completion is kept until deliverLate() runs it.
        void start(std::chrono::milliseconds, std::function<void()> fn) override
        {
            std::lock_guard lock(state_->mutex);
            state_->armed.push_back(std::move(fn));
        }
        // Does nothing on purpose: the completion stays in the list, which is how a cancelled
        // deadline still gets delivered.
        void cancel() override {}
        bool isActive() const override { return false; }

    private:
        std::shared_ptr<State> state_;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

class LateDeadlineTest : public HandshakeTest {
protected:
    SyncServer::Options options() override
    {
        auto o = HandshakeTest::options();
        // Replaces only the timers; the fixture reads the options in SetUp(), when the member
        // below already exists.
        o.limits.makeDeadlineTimer = deadlines.factory();
        return o;
    }
    LateDeadlines deadlines;
};

// A deadline completion already queued when the handshake read completed
// still killed the session: cancelling the timer cannot stop it.
TEST_F(LateDeadlineTest, DeadlineThatFiresAfterTheReadIsIgnored)
{
    TestPhone phone;
    connect(phone); // both handshake reads have won their deadlines
    deadlines.deliverLate();
    // Gives a session wrongly ended by a late deadline time to close before the ping checks it.
    pumpUntil([] { return false; }, 50ms);
    auto pong = phone.request({{"t", "ping"}});
    ASSERT_TRUE(pong);
    EXPECT_EQ((*pong)["t"], "pong");
    EXPECT_EQ(model->connected(), std::set<std::string>{"phone-1"});
    EXPECT_EQ(log().find("No handshake in time"), std::string::npos);
}

} // namespace
