// Receiving one session's upload: 1 GiB in 8 MiB data frames. First the
// physical limit (AES-256-GCM open + SHA-256 in memory), then the same sealed
// bytes through SessionCipher::open and IncomingUpload's count, hash and
// write steps (one after the other) into a real partial file. Prints both throughputs, their ratio and how far resident
// memory grew during the upload.

#include "../tests/support/TestDisk.h"
#include "import/IncomingMeta.h"
#include "platform/AesGcm.h"
#include "platform/Sha256.h"
#include "state/SupportFolder.h"
#include "sync/IncomingUpload.h"
#include "sync/SessionCipher.h"
#include "sync/WireConstants.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <unistd.h>

using namespace tavro;
using Steady = std::chrono::steady_clock;

namespace {

constexpr std::size_t kPayload = 8 * 1024 * 1024;
constexpr std::size_t kFrames = 128; // 1 GiB of payload

long residentKiB()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

double seconds(Steady::time_point since) { return std::chrono::duration<double>(Steady::now() - since).count(); }

} // namespace

int main(int argc, char** argv)
{
    const auto dir = std::filesystem::temp_directory_path() / ("tavro-bench-wire-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    setenv("HOME", dir.c_str(), 1);
    setenv("XDG_DATA_HOME", (dir / ".local/share").c_str(), 1);
    QCoreApplication app(argc, argv);

    SecretKey phoneToMac;
    for (std::size_t i = 0; i < SecretKey::size; ++i)
        phoneToMac.mutableBytes()[i] = static_cast<std::uint8_t>(i + 1);
    const SecretKey macToPhone;

    // The phone's frames, sealed once; both runs open these same bytes.
    SessionCipher phone(phoneToMac, macToPhone);
    std::vector<Bytes> sealed(kFrames);
    Bytes payload(kPayload);
    std::uint64_t x = 88172645463325252ull;
    Sha256 fileHash;
    for (std::size_t f = 0; f < kFrames; ++f) {
        for (std::size_t i = 0; i < kPayload; i += 8) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            std::memcpy(payload.data() + i, &x, 8);
        }
        fileHash.update(payload);
        sealed[f] = phone.seal(wire::kFrameData, payload);
    }
    const std::string hash = hexString(fileHash.finish());
    const double mib = kFrames * kPayload / (1024.0 * 1024.0);

    // Each frame is copied into the receive buffer first in both runs, as it
    // would arrive from the socket.
    Bytes work(kPayload + wire::kSealedOverhead);

    // The limit: raw open + hash.
    {
        Aes256Gcm aead(phoneToMac);
        Sha256 h;
        const auto start = Steady::now();
        for (std::size_t f = 0; f < kFrames; ++f) {
            std::memcpy(work.data(), sealed[f].data(), work.size());
            const std::size_t text = work.size() - wire::kTagSize;
            std::span<std::uint8_t> plain(work.data(), text);
            if (!aead.open(SessionCipher::nonce(f), plain,
                           std::span<const std::uint8_t, wire::kTagSize>(work.data() + text, wire::kTagSize), plain))
                return 1;
            h.update(plain.subspan(1));
        }
        const double t = seconds(start);
        if (hexString(h.finish()) != hash)
            return 1;
        std::printf("memory_open_sha256: %.0f MiB/s\n", mib / t);
        const double limit = mib / t;

        SessionCipher mac(macToPhone, phoneToMac);
        IncomingMeta meta;
        meta.hash = hash;
        meta.size = static_cast<std::int64_t>(kFrames * kPayload);
        meta.name = "bench.mp4";
        SupportFolders folders(test::testDisk());
        IncomingUpload upload(folders, meta);
        const long rssBefore = residentKiB();
        long rssPeak = rssBefore;
        const auto start2 = Steady::now();
        for (std::size_t f = 0; f < kFrames; ++f) {
            std::memcpy(work.data(), sealed[f].data(), work.size());
            const auto opened = mac.open(work);
            upload.count(opened.payload.size());
            upload.hashChunk(opened.payload);
            upload.writeChunk(opened.payload);
            upload.tick();
            if ((f & 15) == 0)
                rssPeak = std::max(rssPeak, residentKiB());
        }
        const double t2 = seconds(start2);
        rssPeak = std::max(rssPeak, residentKiB());
        const auto finishStart = Steady::now();
        const auto outcome = upload.finish();
        const double tf = seconds(finishStart);
        if (outcome.kind != IncomingUpload::OutcomeKind::verified)
            return 1;
        std::printf("session_open_append: %.0f MiB/s\n", mib / t2);
        std::printf("finish_fsync: %.0f ms\n", tf * 1000);
        std::printf("rss_growth: %.1f MiB\n", (rssPeak - rssBefore) / 1024.0);
        std::printf("ratio: %.2f\n", (mib / t2) / limit);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
