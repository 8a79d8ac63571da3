// One phone, then eight at once, uploading over loopback into a running
// sync server that files into the destination folder. The phones run in a
// child process (their own memory and CPU); the server's process reports
// MB/s, its peak memory (VmHWM) and the ratio to the single-core limit of
// AES-256-GCM open + SHA-256 in memory, measured first in the same run.

#include "BenchServer.h"
#include "LoopbackPhone.h"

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
using namespace tavro::bench;
using Steady = std::chrono::steady_clock;

namespace {

constexpr std::size_t kChunk = kBlock;
constexpr std::size_t kOneFile = 1024ull * 1024 * 1024; // one phone: 1 GiB
constexpr std::size_t kPhones = 8;
constexpr std::size_t kEachOfEight = 512ull * 1024 * 1024;

// Connects, says hello, uploads size bytes (block repeated) and waits for "done".
bool upload(std::uint16_t port, const P256PrivateKey& key, const Bytes& macKey, const std::string& id, std::size_t size,
            std::uint64_t seed, const std::string& hash)
{
    const Bytes data = block(seed);
    Phone p;
    return p.hello(port, id, &key, macKey) && p.sendFile(id + ".mp4", "video/mp4", hash, data, size);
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
    const PhonePipes phones = forkPhones(runPhones);
    if (phones.child < 0)
        return 1;
    const auto dir = makeBenchHome("tavro-bench-sync");
    QCoreApplication app(argc, argv);
    fileIntoFolder(dir);

    const double limit = memoryLimitMBps();
    std::printf("memory_open_sha256: %.0f MB/s\n", limit);

    AppModel model;
    for (std::size_t i = 0; i < kPhones; ++i)
        if (!pairFrom(phones.fromPhones, model, "phone-" + std::to_string(i), "phone-" + std::to_string(i)))
            return 1;
    auto server = startLoopbackServer(model, phones.toPhones);

    // Serve until the phones report (or give up), with the main thread
    // asleep in its event loop as in the app rather than polling.
    double results[2] = {0, 0};
    bool got = false;
    std::thread reader([&] {
        got = readAll(phones.fromPhones, results, sizeof results);
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    reader.join();
    int status = 0;
    ::waitpid(phones.child, &status, 0);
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
