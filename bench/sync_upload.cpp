// One phone, then eight at once, uploading over loopback into a running
// sync server that files into the destination folder. The phones run in a
// child process (their own memory and CPU); the server's process reports
// MB/s, its peak memory (VmHWM) and the ratio to the single-core limit of
// AES-256-GCM open + SHA-256 in memory, measured first in the same run.

#include "platform/AesGcm.h"
#include "platform/P256Key.h"
#include "platform/ServiceAdvertiser.h"
#include "platform/Sha256.h"
#include "platform/UserDefaults.h"
#include "state/AppModel.h"
#include "state/ImportSettings.h"
#include "state/SupportFolder.h"
#include "sync/FramedConnection.h"
#include "sync/IncomingUpload.h"
#include "sync/Message.h"
#include "sync/SessionCipher.h"
#include "sync/SyncServer.h"
#include "sync/WireConstants.h"

#include <QCoreApplication>

#include <asio/ip/address_v4.hpp>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tavro;
using Steady = std::chrono::steady_clock;

namespace {

constexpr std::size_t kChunk = 1024 * 1024;          // payload of one data frame
constexpr std::size_t kOneFile = 1024ull * 1024 * 1024; // one phone: 1 GiB
constexpr std::size_t kPhones = 8;
constexpr std::size_t kEachOfEight = 512ull * 1024 * 1024;

struct NoAdvertiser : ServiceAdvertiser {
    void advertise(const ServiceRecord&) override {}
};

long peakKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

bool writeAll(int fd, const void* data, std::size_t n)
{
    auto* p = static_cast<const std::uint8_t*>(data);
    while (n > 0) {
        const ssize_t k = ::write(fd, p, n);
        if (k <= 0)
            return false;
        p += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

bool readAll(int fd, void* data, std::size_t n)
{
    auto* p = static_cast<std::uint8_t*>(data);
    while (n > 0) {
        const ssize_t k = ::read(fd, p, n);
        if (k <= 0)
            return false;
        p += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

Bytes block(std::uint64_t seed)
{
    Bytes b(kChunk);
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (std::size_t i = 0; i < b.size(); i += 8) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        std::memcpy(b.data() + i, &x, 8);
    }
    return b;
}

// ---------------------------------------------------------------- the phones (child process)

struct Phone {
    int fd = -1;
    std::unique_ptr<SessionCipher> cipher;

    bool sendFrame(std::span<const std::uint8_t> body)
    {
        const auto n = static_cast<std::uint32_t>(body.size());
        const std::uint8_t header[4] = {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8),
                                        std::uint8_t(n)};
        return writeAll(fd, header, 4) && writeAll(fd, body.data(), body.size());
    }
    std::optional<Bytes> readFrame()
    {
        std::uint8_t h[4];
        if (!readAll(fd, h, 4))
            return std::nullopt;
        Bytes body((std::size_t(h[0]) << 24) | (std::size_t(h[1]) << 16) | (std::size_t(h[2]) << 8) | h[3]);
        if (!readAll(fd, body.data(), body.size()))
            return std::nullopt;
        return body;
    }
    std::optional<Message> receive()
    {
        auto body = readFrame();
        if (!body)
            return std::nullopt;
        const auto opened = cipher->open(*body);
        return Message::decode(opened.payload);
    }
    bool send(const Message& m) { return sendFrame(cipher->seal(wire::kFrameMessage, m.encode())); }
};

std::string fileHash(std::size_t size, std::uint64_t seed)
{
    const Bytes data = block(seed);
    Sha256 h;
    for (std::size_t at = 0; at < size; at += kChunk)
        h.update(data);
    return hexString(h.finish());
}

// Connects, says hello, uploads size bytes (block repeated) and waits for "done".
bool upload(std::uint16_t port, const P256PrivateKey& key, const Bytes& macKey, const std::string& id,
            std::size_t size, std::uint64_t seed, const std::string& hash)
{
    const Bytes data = block(seed);

    Phone p;
    p.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(p.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return false;
    const Bytes phoneNonce = randomBytes(32);
    Message hello("hello");
    hello.device = id;
    hello.nonce = base64Encode(phoneNonce);
    p.sendFrame(hello.encode());
    auto reply = p.readFrame();
    if (!reply)
        return false;
    const Message ok = Message::decode(*reply);
    if (ok.t != "hello_ok")
        return false;
    const auto macNonce = base64Decode(*ok.nonce);
    const auto keys = deriveSessionKeys(SessionCipher::sharedSecretKey(key, macKey), phoneNonce, *macNonce);
    p.cipher = std::make_unique<SessionCipher>(keys.receiveKey, keys.sendKey); // the phone's view

    Message begin("begin");
    begin.hash = hash;
    begin.size = static_cast<std::int64_t>(size);
    begin.name = id + ".mp4";
    begin.mime = "video/mp4";
    p.send(begin);
    auto offset = p.receive();
    if (!offset || offset->t != "offset")
        return false;
    Bytes sealed;
    for (std::size_t at = 0; at < size; at += kChunk) {
        p.cipher->sealInto(wire::kFrameData, data, sealed);
        if (!p.sendFrame(sealed))
            return false;
    }
    Message end("end");
    end.hash = hash;
    p.send(end);
    auto done = p.receive();
    ::close(p.fd);
    return done && done->t == "done" && done->ok.value_or(false);
}

int runPhones(int toServer, int fromServer)
{
    std::vector<P256PrivateKey> keys;
    for (std::size_t i = 0; i < kPhones; ++i) {
        keys.push_back(*P256PrivateKey::generate());
        const auto pub = keys.back().publicKeyX963();
        writeAll(toServer, pub.data(), pub.size());
    }
    std::uint16_t port = 0;
    Bytes macKey(65);
    if (!readAll(fromServer, &port, sizeof port) || !readAll(fromServer, macKey.data(), macKey.size()))
        return 1;

    // The phones know their files' hashes before they start.
    std::vector<std::string> hashes(kPhones + 1);
    {
        std::vector<std::thread> hashing;
        hashing.emplace_back([&] { hashes[kPhones] = fileHash(kOneFile, 1); });
        for (std::size_t i = 0; i < kPhones; ++i)
            hashing.emplace_back([&, i] { hashes[i] = fileHash(kEachOfEight, 100 + i); });
        for (auto& t : hashing)
            t.join();
    }

    double results[2] = {0, 0};
    auto t0 = Steady::now();
    if (!upload(port, keys[0], macKey, "phone-0", kOneFile, 1, hashes[kPhones]))
        return 2;
    results[0] = std::chrono::duration<double>(Steady::now() - t0).count();

    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    t0 = Steady::now();
    for (std::size_t i = 0; i < kPhones; ++i)
        threads.emplace_back([&, i] {
            if (!upload(port, keys[i], macKey, "phone-" + std::to_string(i), kEachOfEight, 100 + i, hashes[i]))
                ++failures;
        });
    for (auto& t : threads)
        t.join();
    results[1] = std::chrono::duration<double>(Steady::now() - t0).count();
    if (failures)
        return 3;
    writeAll(toServer, results, sizeof results);
    return 0;
}

// ---------------------------------------------------------------- the server side

double memoryLimitMBps()
{
    // What one core can do at best: open a sealed frame and hash its payload.
    SecretKey key;
    key.mutableBytes()[0] = 1;
    SessionCipher phone(key, key);
    const Bytes data = block(7);
    const Bytes sealed = phone.seal(wire::kFrameData, data);
    Aes256Gcm aead(key);
    Sha256 h;
    Bytes work(sealed.size());
    constexpr int kFrames = 256;
    const auto start = Steady::now();
    for (int f = 0; f < kFrames; ++f) {
        std::memcpy(work.data(), sealed.data(), work.size());
        const std::size_t text = work.size() - wire::kTagSize;
        std::span<std::uint8_t> plain(work.data(), text);
        // Same nonce each time: only the cost is measured here.
        if (!aead.open(SessionCipher::nonce(0), plain,
                       std::span<const std::uint8_t, wire::kTagSize>(work.data() + text, wire::kTagSize), plain))
            return 0;
        h.update(plain.subspan(1));
    }
    const double t = std::chrono::duration<double>(Steady::now() - start).count();
    return kFrames * double(kChunk) / 1e6 / t;
}

} // namespace

int main(int argc, char** argv)
{
    int up[2], down[2];
    if (::pipe(up) != 0 || ::pipe(down) != 0)
        return 1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(up[0]);
        ::close(down[1]);
        ::_exit(runPhones(up[1], down[0]));
    }
    ::close(up[1]);
    ::close(down[0]);

    const auto dir = std::filesystem::temp_directory_path() / ("tavro-bench-sync-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    setenv("HOME", dir.c_str(), 1);
    setenv("XDG_DATA_HOME", (dir / ".local/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / ".config").c_str(), 1);
    QCoreApplication app(argc, argv);
    resetSupportDirectoriesForTesting();
    UserDefaults::resetStandardForTesting();
    ImportSettings::registerDefaults();
    UserDefaults::standard().setValue(SettingsKey::destination, "folder");
    UserDefaults::standard().setValue(SettingsKey::folderPath, QString::fromStdString((dir / "Received").string()));

    const double limit = memoryLimitMBps();
    std::printf("memory_open_sha256: %.0f MB/s\n", limit);

    AppModel model;
    for (std::size_t i = 0; i < kPhones; ++i) {
        Bytes pub(65);
        if (!readAll(up[0], pub.data(), pub.size()))
            return 1;
        PairedDevice d;
        d.id = "phone-" + std::to_string(i);
        d.name = d.id;
        d.publicKey = pub;
        model.didPair(d);
    }
    SyncServer::Options options;
    options.bindAddress = asio::ip::address_v4::loopback();
    options.advertiser = std::make_shared<NoAdvertiser>();
    auto server = std::make_shared<SyncServer>(model.identity(), model, options);
    server->start(SyncServer::kAnyPort);
    while (!model.serverPort())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const std::uint16_t port = *model.serverPort();
    const Bytes macKey = model.identity().privateKey.publicKeyX963();
    writeAll(down[1], &port, sizeof port);
    writeAll(down[1], macKey.data(), macKey.size());

    // Serve until the phones report (or give up), with the main thread
    // asleep in its event loop as in the app rather than polling.
    double results[2] = {0, 0};
    bool got = false;
    std::thread reader([&] {
        got = readAll(up[0], results, sizeof results);
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    reader.join();
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "phones failed (%d)\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        return 1;
    }
    const double one = kOneFile / 1e6 / results[0];
    const double eight = kPhones * double(kEachOfEight) / 1e6 / results[1];
    std::printf("one_phone_1GiB: %.0f MB/s\n", one);
    std::printf("ratio: %.2f\n", one / limit);
    std::printf("eight_phones_512MiB_each: %.0f MB/s\n", eight);
    std::printf("eight_to_one: %.2f\n", eight / one);
    std::printf("peak_memory: %.1f MB\n", peakKiB() / 1024.0);
    std::printf("index_entries: %lld\n", static_cast<long long>(model.indexCount()));
    server.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
