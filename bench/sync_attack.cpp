// One paired phone syncs 100 files over loopback into a running sync server,
// first alone, then while 1,000 idle connections and 64 unproven "hello"
// peers (they send the phone's id, which travels in the clear) keep coming
// back whenever the server closes them. Each hello peer then announces a
// first sealed frame, half of them the largest frame there is, half the
// largest first frame the server reads, and sends all of it but one byte. The phone and the attackers run in a child process; the server's
// process reports both sync times and their ratio, its peak memory (VmHWM),
// and whether its listener stayed on its port.

#include "BenchServer.h"
#include "LoopbackPhone.h"

#include "platform/DescriptorLimit.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>

using namespace tavro;
using namespace tavro::bench;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

namespace {

constexpr std::size_t kFiles = 100;
constexpr std::size_t kFileSize = 2 * kBlock;
constexpr std::size_t kIdle = 1000;
constexpr std::size_t kHelloPeers = 64;
// A closed attacker connects again after this pause.
constexpr auto kComeBack = 1s;
// The largest first sealed frame the server reads, and the largest frame.
constexpr std::uint32_t kFirstFrame = 1'048'576;
constexpr std::uint32_t kLargestFrame = wire::kMaxFrameLength;
const std::string kPhoneID = "phone-0";

// What the child reports, in one write.
struct Results {
    double alone = 0;
    double attacked = 0;
    std::uint64_t retries = 0;
    std::uint64_t idleConnects = 0;
    std::uint64_t hellos = 0;
};

// ---------------------------------------------------------------- the phone

struct File {
    Bytes data; // one block, sent twice
    std::string hash;
};

std::vector<File> makeFiles(std::uint64_t firstSeed)
{
    std::vector<File> files(kFiles);
    for (std::size_t i = 0; i < kFiles; ++i) {
        files[i].data = block(firstSeed + i);
        files[i].hash = fileHash(kFileSize, firstSeed + i);
    }
    return files;
}

// One sync session: plan, check, every file the Mac lacks, bye. False when
// the connection was lost on the way (the phone then tries again).
bool syncOnce(std::uint16_t port, const P256PrivateKey& key, const Bytes& macKey, const std::vector<File>& files)
{
    Phone p;
    if (!p.hello(port, kPhoneID, &key, macKey))
        return false;
    Message plan("plan");
    plan.count = static_cast<std::int64_t>(files.size());
    plan.bytes = static_cast<std::int64_t>(files.size() * kFileSize);
    Message check("check");
    check.hashes.emplace();
    for (const auto& f : files)
        check.hashes->push_back(f.hash);
    if (!p.send(plan) || !p.send(check))
        return false;
    auto have = p.receive();
    if (!have || have->t != "have")
        return false;
    Bytes sealed;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const File& f = files[i];
        Message begin("begin");
        begin.hash = f.hash;
        begin.size = static_cast<std::int64_t>(kFileSize);
        begin.name = "IMG_" + std::to_string(i) + ".jpg";
        begin.mime = "image/jpeg";
        if (!p.send(begin))
            return false;
        auto answer = p.receive();
        if (!answer)
            return false;
        if (answer->t == "done" && answer->duplicate.value_or(false))
            continue; // filed on an earlier try
        if (answer->t != "offset")
            return false;
        for (auto at = static_cast<std::size_t>(answer->offset.value_or(0)) / kBlock; at < kFileSize / kBlock; ++at) {
            p.cipher->sealInto(wire::kFrameData, f.data, sealed);
            if (!p.sendFrame(sealed))
                return false;
        }
        Message end("end");
        end.hash = f.hash;
        if (!p.send(end))
            return false;
        auto done = p.receive();
        if (!done || !done->ok.value_or(false))
            return false;
    }
    p.send(Message("bye"));
    return true;
}

double sync(std::uint16_t port, const P256PrivateKey& key, const Bytes& macKey, const std::vector<File>& files,
            std::uint64_t& retries)
{
    const auto t0 = Steady::now();
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (syncOnce(port, key, macKey, files))
            return std::chrono::duration<double>(Steady::now() - t0).count();
        ++retries;
    }
    return -1;
}

// ---------------------------------------------------------------- the attackers

void pauseUnless(const std::atomic<bool>& stop, std::chrono::milliseconds total)
{
    for (auto waited = 0ms; waited < total && !stop; waited += 20ms)
        std::this_thread::sleep_for(20ms);
}

// Connections that never send a byte, reopened whenever the server closes one.
void idleFlood(std::uint16_t port, const std::atomic<bool>& stop, std::atomic<std::uint64_t>& connects)
{
    struct Slot {
        int fd = -1;
        Steady::time_point due{};
    };
    std::vector<Slot> held(kIdle);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<pollfd> polled;
    std::vector<std::size_t> which;
    while (!stop) {
        const auto now = Steady::now();
        polled.clear();
        which.clear();
        for (std::size_t i = 0; i < held.size(); ++i) {
            Slot& s = held[i];
            if (s.fd < 0 && s.due <= now) {
                s.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
                if (s.fd >= 0) {
                    ::connect(s.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr); // in progress
                    ++connects;
                }
            }
            if (s.fd >= 0) {
                polled.push_back({s.fd, POLLIN, 0});
                which.push_back(i);
            }
        }
        ::poll(polled.data(), polled.size(), 50);
        for (std::size_t k = 0; k < polled.size(); ++k) {
            if (!polled[k].revents)
                continue;
            char byte;
            const ssize_t n = ::recv(polled[k].fd, &byte, 1, 0);
            if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EINPROGRESS)))
                continue;
            Slot& s = held[which[k]];
            ::close(s.fd);
            s.fd = -1;
            s.due = Steady::now() + kComeBack;
        }
    }
    for (auto& s : held)
        if (s.fd >= 0)
            ::close(s.fd);
}

// Says hello as the paired phone, cannot open a sealed frame, and makes the
// server hold as much of one of frameLength bytes as it will before closing.
void helloPeer(std::uint16_t port, const Bytes& macKey, std::uint32_t frameLength, const std::atomic<bool>& stop,
               std::atomic<std::uint64_t>& hellos)
{
    const Bytes junk(frameLength - 1, 0x5a);
    while (!stop) {
        Phone p;
        if (p.hello(port, kPhoneID, nullptr, macKey)) {
            ++hellos;
            timeval wait{0, 100'000};
            ::setsockopt(p.fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            if (p.sendHeader(frameLength) && writeAll(p.fd, junk.data(), junk.size())) {
                char byte;
                while (!stop) {
                    const ssize_t n = ::read(p.fd, &byte, 1);
                    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                        break; // closed by the server
                }
            }
        }
        pauseUnless(stop, std::chrono::duration_cast<std::chrono::milliseconds>(kComeBack));
    }
}

int runPhone(int toServer, int fromServer)
{
    std::signal(SIGPIPE, SIG_IGN);
    raiseDescriptorLimit(); // the attack needs more than 1024 descriptors
    const auto key = *P256PrivateKey::generate();
    const auto pub = key.publicKeyX963();
    writeAll(toServer, pub.data(), pub.size());
    std::uint16_t port = 0;
    Bytes macKey(65);
    if (!readAll(fromServer, &port, sizeof port) || !readAll(fromServer, macKey.data(), macKey.size()))
        return 1;
    const auto first = makeFiles(1000);
    const auto second = makeFiles(2000);

    Results r;
    r.alone = sync(port, key, macKey, first, r.retries);
    if (r.alone < 0)
        return 2;
    const char mark = 1; // the server notes its memory before the attack
    writeAll(toServer, &mark, 1);

    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> connects{0}, hellos{0};
    std::vector<std::thread> attack;
    attack.emplace_back([&] { idleFlood(port, stop, connects); });
    for (std::size_t i = 0; i < kHelloPeers; ++i) {
        const std::uint32_t length = i % 2 ? kFirstFrame : kLargestFrame;
        attack.emplace_back([&, length] { helloPeer(port, macKey, length, stop, hellos); });
    }
    // Under way: every idle connection opened and every peer answered once.
    const auto deadline = Steady::now() + 30s;
    while ((connects < kIdle || hellos < kHelloPeers) && Steady::now() < deadline)
        std::this_thread::sleep_for(10ms);

    const auto retriesBefore = r.retries;
    r.attacked = sync(port, key, macKey, second, r.retries);
    r.retries -= retriesBefore;
    stop = true;
    for (auto& t : attack)
        t.join();
    r.idleConnects = connects;
    r.hellos = hellos;
    if (r.attacked < 0)
        return 3;
    writeAll(toServer, &r, sizeof r);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const PhonePipes phones = forkPhones(runPhone);
    if (phones.child < 0)
        return 1;
    const auto dir = makeBenchHome("tavro-bench-attack");
    QCoreApplication app(argc, argv);
    fileIntoFolder(dir);
    raiseDescriptorLimit(); // as the app does at start

    AppModel model;
    if (!pairFrom(phones.fromPhones, model, kPhoneID, "Phone"))
        return 1;
    auto server = startLoopbackServer(model, phones.toPhones);
    const std::uint16_t port = *model.serverPort();
    bool stayed = true; // no error shown and never another port
    QObject::connect(&model, &AppModel::serverErrorChanged, &app, [&] { stayed = stayed && !model.serverError(); });
    QObject::connect(&model, &AppModel::serverPortChanged, &app,
                     [&] { stayed = stayed && model.serverPort() == port; });

    Results results;
    long peakBefore = 0;
    bool got = false;
    std::thread reader([&] {
        char mark = 0;
        if (readAll(phones.fromPhones, &mark, 1)) {
            peakBefore = peakKiB();
            got = readAll(phones.fromPhones, &results, sizeof results);
        }
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    reader.join();
    int status = 0;
    ::waitpid(phones.child, &status, 0);
    if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "phone failed (%d)\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        return 1;
    }
    stayed = stayed && server->port() == port;
    std::printf("sync_100_files_alone: %.3f s\n", results.alone);
    std::printf("sync_100_files_under_attack: %.3f s\n", results.attacked);
    std::printf("ratio: %.2f\n", results.attacked / results.alone);
    std::printf("peak_memory_before_attack: %.1f MB\n", peakBefore / 1024.0);
    std::printf("peak_memory: %.1f MB\n", peakKiB() / 1024.0);
    std::printf("listener_stayed_on_port: %s\n", stayed ? "yes" : "no");
    std::printf("attack_idle_connects: %llu\n", static_cast<unsigned long long>(results.idleConnects));
    std::printf("attack_hellos_answered: %llu\n", static_cast<unsigned long long>(results.hellos));
    std::printf("phone_retries_under_attack: %llu\n", static_cast<unsigned long long>(results.retries));
    std::printf("index_entries: %lld\n", static_cast<long long>(model.indexCount()));
    server.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
