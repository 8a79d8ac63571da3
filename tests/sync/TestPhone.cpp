/*
 * Plays the phone's end of the sync protocol over a loopback socket, so tests can drive a server
 * with real frames. A session needs connect() first, then hello(), which swaps nonces in plain
 * JSON and derives one key per direction. From then on messages go through seal(), sendFrame() and
 * sendRaw(), and replies come back through fill(), the buffer in_, readFrame() and receive(). The
 * socket is non-blocking and waiting loops turn the Qt event loop, because the server may need the
 * main thread, which the test itself occupies.
 */
#include "TestPhone.h"

#include <QCoreApplication>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace tavro::test {
namespace {

using Steady = std::chrono::steady_clock;

// The free function is a template argument, so the deleter has no state to set up, and unique_ptr
// skips it for null.
template <class T, void (*Free)(T*)> struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using PKey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using PKeyCtx = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, Deleter<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>>;
using ParamBld = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM, OSSL_PARAM_free>>;

// Throws instead of returning, so a failed step stops the test rather than letting it go on with
// half-made keys.
void check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("test phone: ") + what);
}

// Turns the other side's encoded P-256 point into a public key for sharedSecret(). Bytes that
// OpenSSL does not accept as a point end in check().
PKey peerKey(const Blob& x963)
{
    ParamBld bld(OSSL_PARAM_BLD_new());
    check(bld && OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0)
              && OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, x963.data(), x963.size()),
          "peer params");
    // The builder only points at the x963 bytes until this call copies them, so they must live at
    // least this long.
    Params params(OSSL_PARAM_BLD_to_param(bld.get()));
    PKeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* key = nullptr;
    check(params && ctx && EVP_PKEY_fromdata_init(ctx.get()) == 1
              && EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) == 1,
          "peer key");
    return PKey(key);
}

// Derives 32 bytes, the size of an AES-256 key. Different info texts give unrelated keys from the
// same secret and salt, which hello() relies on.
Blob hkdf(const Blob& ikm, const Blob& salt, const std::string& info)
{
    PKeyCtx ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr));
    Blob out(32);
    std::size_t n = out.size();
    check(ctx && EVP_PKEY_derive_init(ctx.get()) == 1 && EVP_PKEY_CTX_set_hkdf_md(ctx.get(), EVP_sha256()) == 1
              && EVP_PKEY_CTX_set1_hkdf_salt(ctx.get(), salt.data(), static_cast<int>(salt.size())) == 1
              && EVP_PKEY_CTX_set1_hkdf_key(ctx.get(), ikm.data(), static_cast<int>(ikm.size())) == 1
              && EVP_PKEY_CTX_add1_hkdf_info(ctx.get(), reinterpret_cast<const unsigned char*>(info.data()),
                                             static_cast<int>(info.size()))
                  == 1
              && EVP_PKEY_derive(ctx.get(), out.data(), &n) == 1 && n == 32,
          "hkdf");
    return out;
}

// Returns the ciphertext followed by the 16-byte tag: 5 plain bytes give 21. No nonce length is
// set, so the nonce must have GCM's default of 12 bytes.
Blob gcmSeal(const Blob& key, const Blob& nonce, const Blob& plain)
{
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    Blob out(plain.size() + 16);
    int n = 0, m = 0;
    check(ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) == 1
              && EVP_EncryptUpdate(ctx.get(), out.data(), &n, plain.data(), static_cast<int>(plain.size())) == 1
              && EVP_EncryptFinal_ex(ctx.get(), out.data() + n, &m) == 1
              && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, out.data() + plain.size()) == 1,
          "seal");
    return out;
}

// Reverses gcmSeal(). A body too short for a tag, or one whose tag does not match, gives nullopt;
// a body of exactly 16 bytes is a valid empty text.
std::optional<Blob> gcmOpen(const Blob& key, const Blob& nonce, const Blob& body)
{
    if (body.size() < 16)
        return std::nullopt;
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    const std::size_t len = body.size() - 16;
    Blob out(len);
    Blob tag(body.end() - 16, body.end());
    int n = 0, m = 0;
    // The tag has to be set before the final step, which is what compares it. Until that succeeds
    // the decrypted bytes are unproven and must not be returned.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) != 1
        || EVP_DecryptUpdate(ctx.get(), out.data(), &n, body.data(), static_cast<int>(len)) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, tag.data()) != 1
        || EVP_DecryptFinal_ex(ctx.get(), out.data() + n, &m) != 1)
        return std::nullopt;
    return out;
}

// Writes the counter big-endian into the last 8 of 12 bytes: 258 puts 1 in n[10] and 2 in n[11],
// the rest stay zero.
Blob counterNonce(std::uint64_t counter)
{
    Blob n(12, 0);
    for (int i = 0; i < 8; ++i)
        n[11 - i] = static_cast<std::uint8_t>(counter >> (8 * i));
    return n;
}

Blob random(std::size_t n)
{
    Blob out(n);
    check(RAND_bytes(out.data(), static_cast<int>(n)) == 1, "random");
    return out;
}

} // namespace

// The condition is tested before the deadline, so one that already holds, or comes true in the
// last turn, succeeds however little time is left. Must run on the main thread for its queued work
// to be done here.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = Steady::now() + timeout;
    while (!done()) {
        if (Steady::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ::usleep(500);
    }
    return true;
}

Blob blob(const std::string& text) { return Blob(text.begin(), text.end()); }

std::string sha256Hex(const Blob& data)
{
    unsigned char md[32];
    unsigned int n = 0;
    check(EVP_Digest(data.data(), data.size(), md, &n, EVP_sha256(), nullptr) == 1, "sha256");
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < n; ++i) {
        out += digits[md[i] >> 4];
        out += digits[md[i] & 15];
    }
    return out;
}

std::string base64(const Blob& data)
{
    // EVP_EncodeBlock also writes a closing zero, hence the + 1. For 32 bytes this reserves 45
    // characters, and the resize below leaves the 44 that count.
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    const int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(), static_cast<int>(data.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// A xorshift generator, so the same seed gives the same bytes in every run, and different seeds
// give a test distinct files.
Blob randomBlob(std::size_t size, std::uint32_t seed)
{
    Blob out(size);
    // The + 1 keeps seed 0 from starting at zero, a state xorshift cannot leave.
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : out) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    return out;
}

struct TestPhone::Key {
    PKey key;
};

// Each direction has its own key and counter. The counter becomes the nonce, so it must not repeat
// under one key; hello() starts both at 0 only together with new keys.
struct TestPhone::Keys {
    Blob send; // phone to Mac
    Blob receive;
    std::uint64_t sendCounter = 0;
    std::uint64_t receiveCounter = 0;
};

static Blob sharedSecret(EVP_PKEY* own, const Blob& peerX963)
{
    PKey peer = peerKey(peerX963);
    PKeyCtx ctx(EVP_PKEY_CTX_new(own, nullptr));
    // The first derive call, without a buffer, only asks for the length; the second fills it.
    std::size_t n = 0;
    check(ctx && EVP_PKEY_derive_init(ctx.get()) == 1 && EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) == 1
              && EVP_PKEY_derive(ctx.get(), nullptr, &n) == 1,
          "ecdh");
    Blob out(n);
    check(EVP_PKEY_derive(ctx.get(), out.data(), &n) == 1 && n == 32, "ecdh");
    return out;
}

TestPhone::TestPhone() : key_(std::make_unique<Key>())
{
    key_->key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    check(key_->key != nullptr, "keygen");
}

TestPhone::~TestPhone() { close(); }

void TestPhone::shareKey(const TestPhone& other)
{
    // Both phones will own the same key object and each frees it once, so a second reference is
    // needed. The id is not copied.
    check(EVP_PKEY_up_ref(other.key_->key.get()) == 1, "key");
    key_->key.reset(other.key_->key.get());
}

Blob TestPhone::publicKey() const
{
    unsigned char* out = nullptr;
    const std::size_t n = EVP_PKEY_get1_encoded_public_key(key_->key.get(), &out);
    // 65 bytes are the uncompressed form: one marker byte, then x and y of 32 bytes each.
    check(n == 65 && out, "public key");
    Blob key(out, out + n);
    OPENSSL_free(out);
    return key;
}

bool TestPhone::connect(std::uint16_t port)
{
    close();
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Connects while the socket still blocks, so success or failure is known here without polling.
    // It is made non-blocking only afterwards.
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close();
        return false;
    }
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    // Bytes and keys of the previous connection would garble the new one, so hello() has to run
    // again before anything can be sealed.
    ended_ = false;
    in_.clear();
    keys_.reset();
    return true;
}

// Can be called repeatedly. It leaves ended_ alone, since that records an end seen while reading,
// not this side's own close.
void TestPhone::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

// Loops because a send may take only part of the bytes. After false, part of a frame may already
// be out, so the connection is no use for further frames.
bool TestPhone::sendRaw(const Blob& bytes)
{
    std::size_t done = 0;
    const auto deadline = Steady::now() + 20s;
    while (done < bytes.size()) {
        if (fd_ < 0 || Steady::now() > deadline)
            return false;
        // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise SIGPIPE
        // and kill the test process.
        const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return false;
        // The server may be waiting for the main thread before it reads on.
        pollfd p{fd_, POLLOUT, 0};
        ::poll(&p, 1, 2);
        // Unlike fill(), this turns the main thread even when runsMainWhileWaiting is false,
        // though only after a send that took nothing.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    return true;
}

bool TestPhone::sendFrame(const Blob& body)
{
    Blob frame(4 + body.size());
    // The length is big-endian and leaves out its own four bytes: a body of 300 is announced as 0,
    // 0, 1, 44.
    const auto n = static_cast<std::uint32_t>(body.size());
    frame[0] = static_cast<std::uint8_t>(n >> 24);
    frame[1] = static_cast<std::uint8_t>(n >> 16);
    frame[2] = static_cast<std::uint8_t>(n >> 8);
    frame[3] = static_cast<std::uint8_t>(n);
    std::copy(body.begin(), body.end(), frame.begin() + 4);
    return sendRaw(frame);
}

// Reads until in_ holds at least want bytes in total, counting those already there. So a frame
// that has fully arrived can still be read after the connection ended, and a timeout loses
// nothing.
bool TestPhone::fill(std::size_t want, Steady::time_point deadline)
{
    std::uint8_t chunk[65536];
    while (in_.size() < want) {
        if (fd_ < 0 || ended_)
            return false;
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n > 0) {
            in_.insert(in_.end(), chunk, chunk + n);
            continue;
        }
        // Zero means the server closed; errno says nothing then, so it is consulted only for a
        // negative result.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            ended_ = true;
            return false;
        }
        if (Steady::now() > deadline)
            return false;
        // A test clears the flag to see what the server answers while work queued for the main
        // thread is still waiting.
        if (runsMainWhileWaiting)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        pollfd p{fd_, POLLIN, 0};
        ::poll(&p, 1, 1);
    }
    return true;
}

// Both reads share one deadline. A frame is removed from in_ only once complete, so after a
// timeout the next call starts again at the same length bytes.
std::optional<Blob> TestPhone::readFrame(std::chrono::milliseconds timeout)
{
    const auto deadline = Steady::now() + timeout;
    if (!fill(4, deadline))
        return std::nullopt;
    const std::size_t n =
        (std::size_t(in_[0]) << 24) | (std::size_t(in_[1]) << 16) | (std::size_t(in_[2]) << 8) | std::size_t(in_[3]);
    if (!fill(4 + n, deadline))
        return std::nullopt;
    Blob body(in_.begin() + 4, in_.begin() + 4 + static_cast<std::ptrdiff_t>(n));
    in_.erase(in_.begin(), in_.begin() + 4 + static_cast<std::ptrdiff_t>(n));
    return body;
}

bool TestPhone::waitClosed(std::chrono::milliseconds timeout)
{
    const auto deadline = Steady::now() + timeout;
    while (!ended_) {
        // Asking for one byte more than is held keeps reading, past any replies, until the end
        // shows. fill() also fails on a timeout, and ended_ tells the two apart.
        if (!fill(in_.size() + 1, deadline) && !ended_)
            return false;
    }
    return true;
}

std::optional<nlohmann::json> TestPhone::readPlain(std::chrono::milliseconds timeout)
{
    auto body = readFrame(timeout);
    if (!body)
        return std::nullopt;
    return nlohmann::json::parse(body->begin(), body->end());
}

nlohmann::json TestPhone::pairRequest(const Blob& macPublicKey, const nlohmann::json& payload) const
{
    return pairRequest(macPublicKey, payload.dump());
}

// Takes the payload as text so that a test can also seal something that is not valid JSON. The
// public key travels in the clear beside the box, as the receiver needs it to derive the same key.
nlohmann::json TestPhone::pairRequest(const Blob& macPublicKey, const std::string& payloadText) const
{
    const Blob key = hkdf(sharedSecret(key_->key.get(), macPublicKey), blob("quxel-bond-w9"), "pair");
    // The salt is fixed, so the same two key pairs always give the same pairing key; the nonce
    // must therefore be fresh for each request.
    const Blob nonce = random(12);
    const Blob box = gcmSeal(key, nonce, blob(payloadText));
    return {{"t", "pair"},       {"v", 1}, {"device", id}, {"pk", base64(publicKey())}, {"nonce", base64(nonce)},
            {"box", base64(box)}};
}

std::optional<nlohmann::json> TestPhone::hello(const Blob& macPublicKey)
{
    const Blob phoneNonce = random(32);
    if (!sendPlain({{"t", "hello"}, {"v", 1}, {"device", id}, {"nonce", base64(phoneNonce)}}))
        return std::nullopt;
    auto reply = readPlain();
    // A refusal is handed back as it came, for the test to inspect, and no keys are made.
    if (!reply || reply->value("t", "") != "hello_ok")
        return reply;
    const std::string text = (*reply)["nonce"].get<std::string>();
    check(text.size() == 44, "mac nonce");
    // EVP_DecodeBlock writes three bytes for every four characters, the
    // padding's too: 33 for 32 bytes (a buffer of 32 was overrun by one).
    Blob macNonce(text.size() / 4 * 3);
    int n = EVP_DecodeBlock(macNonce.data(), reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
    check(n == 33, "mac nonce"); // 32 bytes + one padding byte decoded as zero
    macNonce.resize(32);
    // The salt is the phone's nonce followed by the Mac's, 64 bytes; both sides must join them in
    // this order to get equal keys.
    Blob salt = phoneNonce;
    salt.insert(salt.end(), macNonce.begin(), macNonce.end());
    const Blob secret = sharedSecret(key_->key.get(), macPublicKey);
    keys_ = std::make_unique<Keys>();
    // Both counters start at 0, so with one shared key the two directions would use the same
    // nonces. The differing info texts prevent that.
    keys_->send = hkdf(secret, salt, "tavro-c2s-v1");
    keys_->receive = hkdf(secret, salt, "tavro-s2c-v1");
    return reply;
}

// Puts the type byte in front, inside the encryption. Each call uses up a counter value even if
// the result is not sent, so sealed frames should go out once each, in the order they were made.
Blob TestPhone::seal(std::uint8_t type, const Blob& payload)
{
    check(keys_ != nullptr, "no keys");
    Blob plain;
    plain.reserve(payload.size() + 1);
    plain.push_back(type);
    plain.insert(plain.end(), payload.begin(), payload.end());
    return gcmSeal(keys_->send, counterNonce(keys_->sendCounter++), plain);
}

bool TestPhone::sendSealed(std::uint8_t type, const Blob& payload) { return sendFrame(seal(type, payload)); }

// Gives nullopt when no whole frame came in time or there are no keys, but throws on a frame that
// does not open or is not of type 1.
std::optional<nlohmann::json> TestPhone::receive(std::chrono::milliseconds timeout)
{
    auto body = readFrame(timeout);
    if (!body || !keys_)
        return std::nullopt;
    auto plain = gcmOpen(keys_->receive, counterNonce(keys_->receiveCounter), *body);
    check(plain.has_value(), "a frame from the Mac did not open");
    // Counted only after the frame has opened, so the counter stays equal to the number of frames
    // opened.
    ++keys_->receiveCounter;
    check(!plain->empty() && (*plain)[0] == 1, "the Mac sent a frame that is not a message");
    return nlohmann::json::parse(plain->begin() + 1, plain->end());
}

// Returns the next frame, whatever it answers. Replies still unread from earlier sends come first,
// so read those before relying on this one.
std::optional<nlohmann::json> TestPhone::request(const nlohmann::json& message, std::chrono::milliseconds timeout)
{
    if (!send(message))
        return std::nullopt;
    return receive(timeout);
}

} // namespace tavro::test
