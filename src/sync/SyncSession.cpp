#include "SyncSession.h"

// Every awaited hop names its function in a statement of its own first: the
// GCC 12 rule at onMain (platform/MainThread.h).
// GCC 12 also reports Asio's own coroutine-frame allocator as mismatched once
// it inlines a frame's delete; the frame is allocated and freed by that same class.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

#include "SessionRegistry.h"
#include "SyncSessionHop.h"
#include "WireConstants.h"
#include "import/Importer.h"
#include "import/InFlightUploads.h"
#include "platform/StepTimes.h"
#include "platform/UserDefaults.h"
#include "platform/Utf8.h"
#include "state/ImportSettings.h"
#include "state/Log.h"
#include "sync/IncomingUpload.h"
#include "sync/UploadPipeline.h"

#include <asio/post.hpp>
#include <nlohmann/json.hpp>

#include <limits>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace tavro {
namespace {

Message errorMessage(const char* code, const char* text)
{
    Message m("error");
    m.code = code;
    m.message = text;
    return m;
}

// The sealed pairing payload of a "pair" request.
struct Payload {
    std::string token;
    std::string name;
    std::optional<std::string> model;
    std::optional<std::string> manufacturer;
};

std::optional<std::string> optionalText(const nlohmann::json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    return it->get<std::string>(); // a wrong type throws: the payload is refused
}

Payload decodePayload(std::span<const std::uint8_t> bytes)
{
    // The phone's name is kept in "devices.json": bytes that are not UTF-8 become U+FFFD.
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const auto json = isValidUTF8(text) ? nlohmann::json::parse(text) : nlohmann::json::parse(toValidUTF8(text));
    if (!json.is_object())
        throw std::invalid_argument("pairing payload is not an object");
    Payload p;
    auto token = optionalText(json, "token");
    auto name = optionalText(json, "name");
    if (!token || !name)
        throw std::invalid_argument("pairing payload without token or name");
    p.token = std::move(*token);
    p.name = std::move(*name);
    p.model = optionalText(json, "model");
    p.manufacturer = optionalText(json, "manufacturer");
    return p;
}

// Phones that stop reading their replies are ended with this.
class SlowReader : public std::runtime_error {
public:
    SlowReader() : std::runtime_error("The phone stopped reading its replies") {}
};

class HandshakeTimeout : public std::runtime_error {
public:
    HandshakeTimeout() : std::runtime_error("No handshake in time") {}
};

bool isClosed(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const WireError& e) {
        return e.kind() == WireError::Kind::closed;
    } catch (...) {
        return false;
    }
}

} // namespace

SyncSession::SyncSession(std::unique_ptr<FramedConnection> io, SessionContext context)
    : io_(std::move(io)), ctx_(std::move(context)), watchdog_(ctx_.limits.makeDeadlineTimer(io_->executor()))
{
    if (!ctx_.frameBudget)
        ctx_.frameBudget = std::make_shared<ByteBudget>(ctx_.limits.bytesInFlight);
}

SyncSession::~SyncSession() = default;

// ---------------------------------------------------------------- life

asio::awaitable<void> SyncSession::run()
{
    auto self = shared_from_this();
    std::exception_ptr failure;
    try {
        co_await io_->start();
        armWatchdog();
        const Bytes body = co_await readPlainFrame();
        settleWatchdog();
        const Message first = Message::decode(body);
        if (first.t == "pair")
            co_await handlePair(first);
        else if (first.t == "hello")
            co_await handleHello(first);
        else
            co_await writePlainError("bad_request", "Expected pair or hello");
    } catch (...) {
        failure = std::current_exception();
    }
    disarmWatchdog();
    // What was handed off last is seen through; its failure counts when the
    // session had none of its own.
    try {
        co_await settleHandoff();
    } catch (...) {
        // A failed write ends the session by closing it: its own error is
        // the one to tell, not the closed read it caused.
        if (!failure || isClosed(failure))
            failure = std::current_exception();
    }
    if (failure)
        logEnding(failure);

    try {
        co_await abortUpload();
    } catch (...) {
    }
    io_->cancel();
    if (device_ && reported_) {
        const std::string id = device_->id;
        try {
            if (isStandby_) {
                const AppModel::Totals filed{photos_, videos_, bytes_};
                auto tellStandbyEnded = [self, id, filed](AppModel& m) { m.leaveStandby(id, self, filed); };
                co_await onModel(std::move(tellStandbyEnded), true);
            } else {
                const auto p = photos_, v = videos_, b = bytes_;
                auto tellSessionEnded = [id, p, v, b](AppModel& m) { m.sessionEnded(id, p, v, b); };
                co_await onModel(std::move(tellSessionEnded), true);
            }
        } catch (...) {
        }
    }
    if (ctx_.registry)
        ctx_.registry->remove(this);
}

std::string SyncSession::peerName() const { return device_ ? device_->name : io_->remoteEndpoint(); }

void SyncSession::logEnding(std::exception_ptr error) const
{
    if (timedOut_)
        error = std::make_exception_ptr(HandshakeTimeout());
    else if (overflowed_ && isClosed(error))
        error = std::make_exception_ptr(SlowReader());
    if (isClosed(error))
        return;
    std::string text;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        text = e.what();
    } catch (...) {
        text = "unknown error";
    }
    logError("Session with " + peerName() + " ended: " + text);
}

void SyncSession::armWatchdog()
{
    const std::uint64_t generation = ++watchGeneration_;
    watching_ = true;
    // A timer may fire on another thread: the deadline is decided on the
    // connection's executor, as the read is.
    watchdog_->start(ctx_.limits.handshakeTimeout, [weak = weak_from_this(), generation, executor = executor()] {
        asio::dispatch(executor, [weak, generation] {
            if (auto s = weak.lock())
                s->watchdogFired(generation);
        });
    });
}

// The deadline and the awaited read decide once, both on the connection's
// executor: whichever gets there first wins. Cancelling the timer cannot stop
// a completion already queued, so one that arrives after the read has won
// (or after a later arming) is ignored.
void SyncSession::watchdogFired(std::uint64_t generation)
{
    if (!watching_ || generation != watchGeneration_)
        return;
    watching_ = false;
    timedOut_ = true;
    io_->cancel();
}

void SyncSession::disarmWatchdog()
{
    watching_ = false;
    watchdog_->cancel();
}

void SyncSession::settleWatchdog()
{
    // The deadline came first: what the read brought is too late.
    const bool late = timedOut_;
    disarmWatchdog();
    if (late)
        throw HandshakeTimeout();
}

void SyncSession::close() { io_->cancel(); }

void SyncSession::closeForRemovedDevice()
{
    removed_ = true;
    io_->cancel();
}

// ---------------------------------------------------------------- plain frames

asio::awaitable<Bytes> SyncSession::readPlainFrame()
{
    // The phone is not known yet: a small cap, checked before the body is read.
    const auto body = co_await io_->readFrameInPlace(ctx_.limits.maxPlainFrame);
    co_return Bytes(body.begin(), body.end());
}

asio::awaitable<void> SyncSession::writePlain(const Message& message)
{
    const Bytes body = message.encode();
    co_await io_->writeFrame(body);
}

// The reply is made in here, so callers await nothing temporary but the call.
asio::awaitable<void> SyncSession::writePlainError(const char* code, const char* text)
{
    const Message reply = errorMessage(code, text);
    co_await writePlain(reply);
}

// ---------------------------------------------------------------- pairing

asio::awaitable<void> SyncSession::handlePair(const Message& request)
{
    // Shape of the request, checked in order.
    std::optional<Bytes> pk, nonce, box;
    if (request.device)
        if (request.pk && (pk = base64Decode(*request.pk)))
            if (request.nonce && (nonce = base64Decode(*request.nonce)) && nonce->size() == wire::kPairNonceSize)
                if (request.box)
                    box = base64Decode(*request.box);
    if (!box) {
        co_await writePlainError("bad_request", "Malformed pairing request");
        co_return;
    }

    // Open the box with the key agreed with the phone's key.
    std::optional<Payload> payload;
    try {
        const SecretKey secret = SessionCipher::sharedSecretKey(ctx_.identity->privateKey, *pk);
        const Bytes plain = SessionCipher::open(*box, derivePairingKey(secret), *nonce);
        payload = decodePayload(plain);
    } catch (const std::exception&) {
    }
    if (!payload) {
        co_await writePlainError("invalid_token", "This pairing code is not valid.");
        co_return;
    }

    const std::string token = payload->token;
    auto consumed = std::make_shared<bool>(false);
    auto consumeToken = [token, consumed](AppModel& m) { *consumed = m.consumePairingToken(token); };
    co_await onModel(std::move(consumeToken));
    const bool accepted = *consumed;
    if (!accepted) {
        co_await writePlainError("invalid_token", "This pairing code has expired. Show a new code on your Mac.");
        co_return;
    }

    PairedDevice device;
    device.id = *request.device;
    device.name = payload->name;
    device.model = payload->model.value_or("");
    device.manufacturer = payload->manufacturer.value_or("");
    device.publicKey = *pk;
    auto recordPairing = [device](AppModel& m) {
        PairedDevice d = device;
        d.pairedAt = m.now();
        m.didPair(d);
    };
    co_await onModel(std::move(recordPairing));

    Message ok("pair_ok");
    ok.mac = ctx_.identity->id;
    ok.name = ctx_.macName;
    co_await writePlain(ok);
}

// ---------------------------------------------------------------- hello

asio::awaitable<void> SyncSession::handleHello(const Message& hello)
{
    auto self = shared_from_this();
    std::optional<Bytes> phoneNonce;
    if (hello.device && hello.nonce)
        phoneNonce = base64Decode(*hello.nonce);
    if (!phoneNonce || phoneNonce->size() != wire::kHelloNonceSize) {
        co_await writePlainError("bad_request", "Malformed hello");
        co_return;
    }

    const std::string id = *hello.device;
    auto registry = ctx_.registry;
    // Known to the registry from here, so a removal during the handshake ends it too.
    // The device comes back through a slot (the GCC 12 rule at onMain).
    auto slot = std::make_shared<std::optional<PairedDevice>>();
    auto findPairedDevice = [id, self, registry, slot](AppModel& m) {
        *slot = m.device(id);
        if (*slot && registry)
            registry->setDevice(self.get(), id);
    };
    co_await onModel(std::move(findPairedDevice));
    const std::optional<PairedDevice> found = *slot;
    if (!found) {
        co_await writePlainError("unknown_device", "This phone is no longer paired with this Mac.");
        co_return;
    }

    // Fresh keys for this session: both nonces salt the derivation.
    const Bytes macNonce = randomBytes(wire::kHelloNonceSize);
    const SecretKey secret = SessionCipher::sharedSecretKey(ctx_.identity->privateKey, found->publicKey);
    const SessionKeys keys = deriveSessionKeys(secret, *phoneNonce, macNonce);
    {
        std::lock_guard lock(sendMutex_);
        cipher_ = std::make_unique<SessionCipher>(keys.sendKey, keys.receiveKey);
    }

    Message ok("hello_ok");
    ok.mac = ctx_.identity->id;
    ok.name = ctx_.macName;
    ok.nonce = base64Encode(macNonce);
    const qint64 limit = ctx_.defaults->integer(SettingsKey::bandwidthLimitMBps);
    if (limit >= 1 && limit <= std::numeric_limits<std::int64_t>::max() / 1'000'000)
        ok.limit = limit * 1'000'000;
    co_await writePlain(ok);

    // Connected only once the phone proves it holds the keys.
    armWatchdog();
    const auto first = co_await receive(ctx_.limits.maxFirstSealedFrame);
    settleWatchdog();
    if (registry)
        registry->proven(this);

    device_ = *found;
    {
        std::lock_guard lock(sendMutex_);
        deviceName_ = found->name;
    }
    const std::string host = io_->remoteHost();
    auto reportConnected = [id, host](AppModel& m) {
        m.sessionStarted(id);
        m.setLastAddress(id, host);
    };
    co_await onModel(std::move(reportConnected));
    reported_ = true;
    logInfo(device_->name + " connected from " + io_->remoteEndpoint());
    // A partial file for the first upload, made while the phone gets going.
    asio::post(ctx_.blocking, [importer = ctx_.importer] { IncomingUpload::prepareSpare(importer->folders()); });

    if (!co_await handleFrame(first.type, first.payload))
        co_return;
    co_await receiveLoop();
}

// ---------------------------------------------------------------- sealed phase

asio::awaitable<SessionCipher::Opened> SyncSession::receive(std::uint32_t maxLength)
{
    if (!cipher_)
        throw WireError::closed();
    const auto reading = steps::now();
    const auto body = co_await io_->readFrameInPlace(maxLength);
    frameRead_ = steps::now();
    steps::between("wire.read", reading, frameRead_);
    steps::Step opening("wire.open");
    co_return cipher_->open(body);
}

asio::awaitable<void> SyncSession::receiveLoop()
{
    for (;;) {
        const auto frame = co_await receive();
        co_await settleHandoff();
        if (!co_await handleFrame(frame.type, frame.payload))
            co_return;
    }
}

asio::awaitable<bool> SyncSession::handleFrame(std::uint8_t type, std::span<std::uint8_t> payload)
{
    if (type == wire::kFrameData) {
        co_await handleData(payload);
        co_return true;
    }
    if (type != wire::kFrameMessage)
        throw WireError::badMessage("unknown frame type " + std::to_string(type));
    const Message m = Message::decode(payload);
    if (!device_)
        throw WireError::closed();

    if (m.t == "plan") {
        const std::string id = device_->id;
        const auto count = m.count.value_or(0), bytes = m.bytes.value_or(0);
        auto recordPlan = [id, count, bytes](AppModel& model) { model.setPlan(id, count, bytes); };
        co_await onModel(std::move(recordPlan));
    } else if (m.t == "check") {
        co_await answerCheck(m);
    } else if (m.t == "begin") {
        co_await handleBegin(m);
    } else if (m.t == "end") {
        co_await handleEnd(m);
    } else if (m.t == "ping") {
        send(Message("pong"));
    } else if (m.t == "listen") {
        co_await enterStandby();
    } else if (m.t == "bye") {
        send(Message("bye"));
        co_return false;
    } else {
        Message reply("error");
        reply.code = "bad_request";
        reply.message = "Unknown message " + m.t;
        send(reply);
    }
    co_return true;
}

asio::awaitable<void> SyncSession::answerCheck(const Message& check)
{
    std::vector<std::string> hashes;
    if (check.hashes) {
        const std::size_t n = std::min(check.hashes->size(), wire::kMaxChecked);
        hashes.reserve(n);
        for (std::size_t i = 0; i < n; ++i)
            hashes.push_back(lowerASCII((*check.hashes)[i]));
    }
    Message have("have");
    auto known = std::make_shared<std::vector<std::string>>();
    auto lookUpHashes = [hashes, known](AppModel& m) { *known = m.knownHashes(hashes); };
    co_await onModel(std::move(lookUpHashes));
    have.hashes = *known;
    send(have);
}

asio::awaitable<void> SyncSession::enterStandby()
{
    // The session already waiting only confirms: its counts were handed over once.
    if (isStandby_) {
        send(Message("listening"));
        co_return;
    }
    isStandby_ = true;
    // What was filed so far ends here for the model; what follows is told at leaveStandby.
    const AppModel::Totals filed{photos_, videos_, bytes_};
    photos_ = videos_ = bytes_ = 0;
    auto self = shared_from_this();
    const std::string id = device_->id;
    auto handOverToStandby = [self, id, filed](AppModel& m) { m.enterStandby(id, self, filed); };
    co_await onModel(std::move(handOverToStandby));
    logInfo(device_->name + " is on standby");
    send(Message("listening"));
}

void SyncSession::send(const Message& message)
{
    std::lock_guard lock(sendMutex_);
    if (!cipher_)
        throw WireError::closed();
    if (io_->queuedFrames() >= ctx_.limits.maxQueuedFrames) {
        overflowed_ = true;
        io_->cancel();
        throw SlowReader();
    }
    io_->sendFrame(cipher_->seal(wire::kFrameMessage, message.encode()));
}

void SyncSession::requestSync()
{
    std::string name;
    {
        std::lock_guard lock(sendMutex_);
        name = deviceName_.empty() ? "phone" : deviceName_;
    }
    try {
        send(Message("sync"));
    } catch (const std::exception& e) {
        logError("Couldn't ask " + name + " to sync: " + e.what());
    }
}

} // namespace tavro
