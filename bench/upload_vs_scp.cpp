// One phone's upload against scp (aes256-gcm, to an sshd of our own on
// 127.0.0.1) of the same size, in alternating rounds, on disk and on tmpfs;
// dd conv=fsync on the same disk (the durable limit); 16 phones at once on
// tmpfs; 2,000 files of 30 kB from one phone and from 16 against scp -r.
// One server per medium runs in a child process with its support folder and
// destination folder on that medium; the phones and the peer tools run from
// this process, so neither takes the server's CPU or memory.
//
//   bench_upload_vs_scp [--quick] [--rounds N] [--disk DIR] [--tmpfs DIR]

#include "BenchServer.h"
#include "LoopbackPhone.h"

#include "platform/P256Key.h"
#include "platform/Sha256.h"
#include "state/AppModel.h"
#include "sync/Message.h"
#include "sync/SyncServer.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace tavro;
using namespace tavro::bench;
namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

namespace {

constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::size_t kPhones = 16;
constexpr std::size_t kSmallSize = 30'000;
constexpr const char* kSshd = "/usr/sbin/sshd";
constexpr const char* kCipher = "aes256-gcm@openssh.com";

struct Plan {
    int rounds = 5;
    bool quick = false;
    std::size_t bigSize = 1024 * kMiB;
    std::size_t eachOfSixteen = 256 * kMiB;
    std::size_t smallFiles = 2000;
    fs::path disk = "/var/tmp";
    fs::path tmpfs = "/dev/shm";
};

std::string sizeLabel(std::size_t size)
{
    return size % (1024 * kMiB) == 0 ? std::to_string(size / (1024 * kMiB)) + "GiB"
                                     : std::to_string(size / kMiB) + "MiB";
}

std::string phoneId(std::size_t i)
{
    return "phone-" + std::to_string(i);
}

double secondsSince(Steady::time_point start)
{
    return std::chrono::duration<double>(Steady::now() - start).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error(what);
}

// ------------------------------------------------------------- the servers

// Runs in the forked child: a server whose home is home, paired with the
// phones whose keys come on fromBench, until fromBench closes.
int serve(const fs::path& home, int toBench, int fromBench, int argc, char** argv)
{
    const int devNull = ::open("/dev/null", O_WRONLY);
    ::dup2(devNull, STDOUT_FILENO); // the bench's own output stays readable
    fs::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    QCoreApplication app(argc, argv);
    fileIntoFolder(home);
    AppModel model;
    for (std::size_t i = 0; i < kPhones; ++i)
        if (!pairFrom(fromBench, model, phoneId(i), phoneId(i)))
            return 1;
    auto server = startLoopbackServer(model, toBench);
    std::thread watch([&] {
        char c;
        while (::read(fromBench, &c, 1) > 0) {
        }
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    watch.join();
    server.reset();
    return 0;
}

struct Server {
    pid_t pid = -1;
    int toServer = -1;
    int fromServer = -1;
    fs::path home;
    std::uint16_t port = 0;
    Bytes macKey = Bytes(65);

    Server() = default;
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    ~Server() { stop(); }

    fs::path received() const { return home / "Received"; }

    // Pairs the phones and learns the port.
    void connect(const std::vector<P256PrivateKey>& keys)
    {
        for (const auto& key : keys) {
            const Bytes pub = key.publicKeyX963();
            writeAll(toServer, pub.data(), pub.size());
        }
        if (!readAll(fromServer, &port, sizeof port) || !readAll(fromServer, macKey.data(), macKey.size()))
            fail("the server at " + home.string() + " did not start");
    }
    void stop()
    {
        if (pid < 0)
            return;
        ::close(toServer);
        ::close(fromServer);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
    // The CPU seconds its main thread has used so far.
    double mainThreadCpu() const
    {
        std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(in, line);
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
        if (f.size() < 13)
            return 0;
        return (std::stod(f[11]) + std::stod(f[12])) / double(::sysconf(_SC_CLK_TCK));
    }
    // Starts its peak resident memory afresh from what it holds now.
    void resetPeak() const { std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5"; }
};

// Before any thread exists. others: descriptors of servers forked earlier,
// which the child must not hold open.
void forkServer(Server& s, const fs::path& home, const std::vector<int>& others, int argc, char** argv)
{
    s.home = home;
    const PhonePipes pipes = forkPhones([&](int toBench, int fromBench) {
        for (int fd : others)
            ::close(fd);
        return serve(home, toBench, fromBench, argc, argv);
    });
    if (pipes.child < 0)
        fail("fork");
    s.pid = pipes.child;
    s.toServer = pipes.toPhones;
    s.fromServer = pipes.fromPhones;
    // The peer tools started later must not keep a server's pipe open.
    ::fcntl(s.toServer, F_SETFD, FD_CLOEXEC);
    ::fcntl(s.fromServer, F_SETFD, FD_CLOEXEC);
}

// ------------------------------------------------------------- files and folders

// Writes what the disk still holds dirty under dir, so the next figure does
// not pay for this one's.
void settle(const fs::path& dir)
{
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

// Removes what a run left at path, settled before and after: all of it, or
// with keepFolders only the files below it (a running server's folders).
void clearOut(const fs::path& path, const fs::path& fileSystem, bool keepFolders = false)
{
    settle(fileSystem);
    std::error_code ec;
    if (keepFolders) {
        std::vector<fs::path> files;
        for (auto it = fs::recursive_directory_iterator(path, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->is_regular_file())
                files.push_back(it->path());
        for (const auto& f : files)
            fs::remove(f, ec);
    } else {
        fs::remove_all(path, ec);
    }
    settle(fileSystem);
}

void writeFile(const fs::path& path, std::span<const std::uint8_t> content, std::size_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        fail("cannot create " + path.string());
    for (std::size_t at = 0; at < size; at += content.size())
        if (!writeAll(fd, content.data(), std::min(content.size(), size - at)))
            fail("cannot write " + path.string());
    ::close(fd);
}

struct SmallFile {
    Bytes data;
    std::string hash;
};

std::vector<SmallFile> smallFiles(std::size_t count, std::uint64_t firstSeed)
{
    std::vector<SmallFile> files(count);
    for (std::size_t i = 0; i < count; ++i) {
        files[i].data = noise(firstSeed + i, kSmallSize);
        files[i].hash = hexString(Sha256::hash(files[i].data));
    }
    return files;
}

// ------------------------------------------------------------- peer tools

// Runs argv (found on PATH) and waits; true when it exits 0. Its output
// goes to /dev/null; its errors too when quiet.
bool run(const std::vector<std::string>& argv, bool quiet = false)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (quiet)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::uint16_t freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    std::uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

// An sshd on 127.0.0.1 in the foreground, with a throwaway host key and one
// authorized key, all in its own folder; stopped with the object.
struct Sshd {
    pid_t pid = -1;
    std::uint16_t port = 0;
    fs::path key;
    std::string whyNot; // set when there is none

    Sshd() = default;
    Sshd(const Sshd&) = delete;
    Sshd& operator=(const Sshd&) = delete;
    ~Sshd() { stop(); }

    void stop()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }

    std::vector<std::string> clientOptions() const
    {
        return {"-F", "/dev/null", "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=no", "-o",
                "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR", "-i", key.string(), "-c", kCipher};
    }
    // scp [-r] from to 127.0.0.1:to.
    bool scp(const fs::path& from, const fs::path& to, bool recursive) const
    {
        std::vector<std::string> argv{"scp", "-q"};
        for (auto& o : clientOptions())
            argv.push_back(o);
        argv.insert(argv.end(), {"-P", std::to_string(port)});
        if (recursive)
            argv.push_back("-r");
        argv.insert(argv.end(), {from.string(), "127.0.0.1:" + to.string()});
        return run(argv);
    }

    // ssh 127.0.0.1 true.
    bool login(bool quiet = false) const
    {
        std::vector<std::string> argv{"ssh"};
        for (auto& o : clientOptions())
            argv.push_back(o);
        argv.insert(argv.end(), {"-p", std::to_string(port), "127.0.0.1", "true"});
        return run(argv, quiet);
    }

    void start(const fs::path& dir)
    {
        if (::access(kSshd, X_OK) != 0) {
            whyNot = std::string(kSshd) + " is not installed, Debian package openssh-server";
            return;
        }
        fs::create_directories(dir);
        key = dir / "client_ed25519";
        const fs::path hostKey = dir / "host_ed25519";
        if (!run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", hostKey.string()}, true) ||
            !run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key.string()}, true)) {
            whyNot = "ssh-keygen failed";
            return;
        }
        fs::copy_file(dir / "client_ed25519.pub", dir / "authorized_keys");
        port = freePort();
        const fs::path config = dir / "sshd_config";
        std::ofstream(config) << "Port " << port << "\n"
                              << "ListenAddress 127.0.0.1\n"
                              << "HostKey " << hostKey.string() << "\n"
                              << "PidFile " << (dir / "sshd.pid").string() << "\n"
                              << "AuthorizedKeysFile " << (dir / "authorized_keys").string() << "\n"
                              << "StrictModes no\n"
                              << "UsePAM no\n"
                              << "PasswordAuthentication no\n"
                              << "KbdInteractiveAuthentication no\n"
                              << "PubkeyAuthentication yes\n"
                              << "PermitRootLogin prohibit-password\n"
                              << "Subsystem sftp internal-sftp\n"
                              << "LogLevel ERROR\n";
        // Run as root, sshd wants its privilege separation folder, which
        // only its service would otherwise create.
        std::error_code ec;
        if (::geteuid() == 0 && !fs::exists("/run/sshd")) {
            fs::create_directories("/run/sshd", ec);
            fs::permissions("/run/sshd", fs::perms(0755), ec);
        }
        const std::string path = kSshd, configPath = config.string();
        char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("-D"), const_cast<char*>("-e"),
                        const_cast<char*>("-f"), const_cast<char*>(configPath.c_str()), nullptr};
        if (posix_spawn(&pid, kSshd, nullptr, nullptr, argv, environ) != 0) {
            pid = -1;
            whyNot = "sshd did not start";
            return;
        }
        // Ready when a login works; its refusals while it starts stay quiet.
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;
                whyNot = "sshd exited at start (see its errors above)";
                return;
            }
            if (login(true))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!login()) {
            stop();
            whyNot = "ssh to the local sshd failed (see its errors above)";
        }
    }
};

// dd's durable rate writing size bytes under dir, in MB/s (0 when it fails).
double ddFsync(const fs::path& dir, std::size_t size)
{
    const fs::path target = dir / "f";
    const std::string command = "dd if=/dev/zero of='" + target.string() +
                                "' bs=1M count=" + std::to_string(size / kMiB) + " conv=fsync 2>&1";
    FILE* out = ::popen(command.c_str(), "r");
    if (!out)
        return 0;
    std::string text;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, out))
        text += buffer;
    ::pclose(out);
    std::error_code ec;
    fs::remove(target, ec);
    settle(dir);
    // "1073741824 bytes (1.1 GB, 1.0 GiB) copied, 2.3 s, 467 MB/s"
    const auto copied = text.find(" copied, ");
    if (copied == std::string::npos)
        return 0;
    const auto line = text.rfind('\n', copied);
    const double bytes = std::strtod(text.c_str() + (line == std::string::npos ? 0 : line + 1), nullptr);
    const double seconds = std::strtod(text.c_str() + copied + 9, nullptr);
    return seconds > 0 ? bytes / 1e6 / seconds : 0;
}

// ------------------------------------------------------------- the phones

// Each of seeds' files (size bytes of its block repeated) from its own phone,
// all at once; seconds until the last "done".
double uploadAtOnce(const Server& s, const std::vector<P256PrivateKey>& keys, const std::vector<std::uint64_t>& seeds,
                    std::size_t size, const std::string& tag)
{
    std::vector<std::string> hashes(seeds.size());
    std::vector<Bytes> blocks(seeds.size());
    {
        std::vector<std::thread> hashing;
        for (std::size_t i = 0; i < seeds.size(); ++i)
            hashing.emplace_back([&, i] {
                hashes[i] = fileHash(size, seeds[i]);
                blocks[i] = block(seeds[i]);
            });
        for (auto& t : hashing)
            t.join();
    }
    std::atomic<int> failures{0};
    std::vector<std::thread> phones;
    const auto start = Steady::now();
    for (std::size_t i = 0; i < seeds.size(); ++i)
        phones.emplace_back([&, i] {
            Phone p;
            if (!p.hello(s.port, phoneId(i), &keys[i], s.macKey) ||
                !p.sendFile(tag + "-" + std::to_string(i) + ".mp4", "video/mp4", hashes[i], blocks[i], size))
                ++failures;
            else
                p.send(Message("bye"));
        });
    for (auto& t : phones)
        t.join();
    const double t = secondsSince(start);
    if (failures)
        fail(std::to_string(failures.load()) + " upload(s) of " + tag + " failed");
    return t;
}

// files split among phones (phone i sends every phones-th), all at once;
// seconds until the last "done".
double sendSmallFiles(const Server& s, const std::vector<P256PrivateKey>& keys, const std::vector<SmallFile>& files,
                      std::size_t phones, const std::string& tag)
{
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    const auto start = Steady::now();
    for (std::size_t i = 0; i < phones; ++i)
        threads.emplace_back([&, i] {
            Phone p;
            if (!p.hello(s.port, phoneId(i), &keys[i], s.macKey)) {
                ++failures;
                return;
            }
            for (std::size_t f = i; f < files.size(); f += phones)
                if (!p.sendFile(tag + "-" + std::to_string(f) + ".jpg", "image/jpeg", files[f].hash, files[f].data,
                                files[f].data.size())) {
                    ++failures;
                    return;
                }
            p.send(Message("bye"));
        });
    for (auto& t : threads)
        t.join();
    const double t = secondsSince(start);
    if (failures)
        fail(std::to_string(failures.load()) + " phone(s) of " + tag + " failed");
    return t;
}

double timed(const std::function<bool()>& step, const std::string& what)
{
    const auto start = Steady::now();
    if (!step())
        fail(what + " failed");
    return secondsSince(start);
}

Plan parse(int argc, char** argv)
{
    Plan plan;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--quick") {
            plan.quick = true;
            plan.rounds = 1;
            plan.bigSize = 128 * kMiB;
            plan.eachOfSixteen = 32 * kMiB;
            plan.smallFiles = 400;
        } else if (a == "--rounds" && i + 1 < argc) {
            plan.rounds = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--disk" && i + 1 < argc) {
            plan.disk = argv[++i];
        } else if (a == "--tmpfs" && i + 1 < argc) {
            plan.tmpfs = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--quick] [--rounds N] [--disk DIR] [--tmpfs DIR]\n", argv[0]);
            std::exit(2);
        }
    }
    return plan;
}

// "name: median unit", with the spread of the rounds beside it; the median.
double report(const std::string& name, const std::vector<double>& values, const char* unit,
              const std::string& note = {})
{
    const double m = median(values);
    std::printf("%s: %.0f %s", name.c_str(), m, unit);
    if (values.size() > 1) {
        const auto [low, high] = std::minmax_element(values.begin(), values.end());
        std::printf(" (rounds %.0f-%.0f)", *low, *high);
    }
    std::printf("%s\n", note.empty() ? "" : (" (" + note + ")").c_str());
    return m;
}

void ratio(double ours, double theirs, const std::string& what)
{
    std::printf("ratio: %.2f (%s)\n", theirs > 0 ? ours / theirs : 0.0, what.c_str());
}

// The run's folders, removed at the end whatever happened.
struct Folders {
    fs::path disk, tmpfs;
    ~Folders()
    {
        std::error_code ec;
        fs::remove_all(disk, ec);
        fs::remove_all(tmpfs, ec);
    }
};

int benchmark(const Plan& plan, int argc, char** argv)
{
    const std::string name = "tavro-bench-scp-" + std::to_string(::getpid());
    const Folders folders{plan.disk / name, plan.tmpfs / name};
    const fs::path &diskRoot = folders.disk, &shmRoot = folders.tmpfs;
    fs::create_directories(diskRoot);
    fs::create_directories(shmRoot);

    // The servers first, while this process has no threads.
    Server disk, shm;
    forkServer(disk, diskRoot / "server", {}, argc, argv);
    forkServer(shm, shmRoot / "server", {disk.toServer, disk.fromServer}, argc, argv);
    std::signal(SIGPIPE, SIG_IGN);

    std::vector<P256PrivateKey> keys;
    for (std::size_t i = 0; i < kPhones; ++i)
        keys.push_back(*P256PrivateKey::generate());
    disk.connect(keys);
    shm.connect(keys);

    Sshd sshd;
    sshd.start(diskRoot / "ssh");
    const bool haveScp = sshd.pid > 0;
    std::printf("disk_folder: %s\n", diskRoot.c_str());
    std::printf("tmpfs_folder: %s\n", shmRoot.c_str());
    std::printf("rounds: %d\n", plan.rounds);
    if (plan.quick)
        std::printf("mode: quick (a smoke run: too small for the targets, scp's login weighs in)\n");
    if (haveScp) {
        std::printf("sshd: 127.0.0.1:%u (cipher %s)\n", unsigned(sshd.port), kCipher);
        // Each scp pays for one login; it is in the figures below.
        std::printf("ssh_login: %.0f ms\n", 1000 * timed([&] { return sshd.login(); }, "ssh"));
    } else {
        std::printf("scp: skipped (%s)\n", sshd.whyNot.c_str());
    }
    std::fflush(stdout);

    // The file scp sends; the phones send files like it, each of its own content.
    const fs::path source = diskRoot / "source.bin";
    writeFile(source, block(1), plan.bigSize);
    const fs::path smallSource = diskRoot / "small";
    fs::create_directories(smallSource);
    for (std::size_t i = 0; i < plan.smallFiles; ++i)
        writeFile(smallSource / ("IMG_" + std::to_string(i) + ".jpg"), noise(900'000 + i, kSmallSize), kSmallSize);
    settle(diskRoot);

    const double big = double(plan.bigSize) / 1e6;
    struct Medium {
        const char* name;
        Server& server;
        fs::path root;
        const char* target; // against scp
        std::vector<double> scp, ours;
    };
    Medium media[] = {{"disk", disk, diskRoot, "1.2", {}, {}}, {"tmpfs", shm, shmRoot, "1.8", {}, {}}};
    std::vector<double> dd;
    std::uint64_t seed = 1000;
    for (int r = 0; r < plan.rounds; ++r) {
        for (auto& m : media) {
            const auto scpRound = [&] {
                const fs::path to = m.root / "scp.bin";
                m.scp.push_back(big / timed([&] { return sshd.scp(source, to, false); }, "scp"));
                clearOut(to, m.root);
            };
            const auto ourRound = [&] {
                const std::string tag = "r" + std::to_string(r) + "-" + m.name;
                m.ours.push_back(big / uploadAtOnce(m.server, keys, {seed++}, plan.bigSize, tag));
                clearOut(m.server.received(), m.root, true);
            };
            // Alternate which goes first, so neither always has the warmer machine.
            if (r % 2 == 0 && haveScp)
                scpRound();
            ourRound();
            if (r % 2 == 1 && haveScp)
                scpRound();
        }
        dd.push_back(ddFsync(diskRoot, plan.bigSize));
    }
    const std::string label = sizeLabel(plan.bigSize);
    for (const auto& m : media) {
        const double scp = haveScp ? report("scp_" + label + "_" + m.name, m.scp, "MB/s") : 0;
        const double ours = report("one_phone_" + label + "_" + m.name, m.ours, "MB/s");
        if (haveScp)
            ratio(ours, scp, std::string("one phone / scp, ") + m.name + "; target >= " + m.target);
        if (&m.server == &disk)
            ratio(ours, report("dd_fsync_" + label + "_disk", dd, "MB/s"),
                  "one phone / dd conv=fsync, disk; target >= 0.8");
    }
    std::fflush(stdout);

    // Sixteen phones at once on tmpfs, against one phone's median there.
    std::vector<double> sixteen;
    long peak = 0;
    for (int r = 0; r < plan.rounds; ++r) {
        std::vector<std::uint64_t> seeds;
        for (std::size_t i = 0; i < kPhones; ++i)
            seeds.push_back(seed++);
        shm.resetPeak();
        const double t = uploadAtOnce(shm, keys, seeds, plan.eachOfSixteen, "s" + std::to_string(r));
        sixteen.push_back(kPhones * double(plan.eachOfSixteen) / 1e6 / t);
        peak = std::max(peak, peakKiB(shm.pid));
        clearOut(shm.received(), shmRoot, true);
    }
    const double sixteenMedian =
        report("sixteen_phones_" + sizeLabel(plan.eachOfSixteen) + "_each_tmpfs", sixteen, "MB/s");
    ratio(sixteenMedian, median(media[1].ours), "16 phones / one phone, tmpfs; target >= 8");
    std::printf("peak_memory_16_phones: %.1f MB (target < 150)\n", peak / 1024.0);
    std::fflush(stdout);

    // Small files on disk: scp -r of the folder, one phone, 16 phones.
    const double count = double(plan.smallFiles);
    std::vector<double> scpSmall, oneSmall, sixteenSmall, mainCpu;
    for (int r = 0; r < plan.rounds; ++r) {
        const auto scpRound = [&] {
            const fs::path to = diskRoot / "scp-small";
            scpSmall.push_back(count / timed([&] { return sshd.scp(smallSource, to, true); }, "scp -r"));
            clearOut(to, diskRoot);
        };
        if (r % 2 == 0 && haveScp)
            scpRound();
        const std::string tag = "f" + std::to_string(r);
        auto files = smallFiles(plan.smallFiles, seed);
        seed += plan.smallFiles;
        oneSmall.push_back(count / sendSmallFiles(disk, keys, files, 1, tag + "-one"));
        clearOut(disk.received(), diskRoot, true);
        files = smallFiles(plan.smallFiles, seed);
        seed += plan.smallFiles;
        const double cpu0 = disk.mainThreadCpu();
        const double t = sendSmallFiles(disk, keys, files, kPhones, tag + "-sixteen");
        mainCpu.push_back((disk.mainThreadCpu() - cpu0) / t * 100);
        sixteenSmall.push_back(count / t);
        clearOut(disk.received(), diskRoot, true);
        if (r % 2 == 1 && haveScp)
            scpRound();
    }
    const std::string files = std::to_string(plan.smallFiles) + "_files_30kB_disk";
    const double scp = haveScp ? report("scp_r_" + files, scpSmall, "files/s") : 0;
    const double one = report("one_phone_" + files, oneSmall, "files/s");
    if (haveScp)
        ratio(one, scp, "one phone / scp -r");
    const double many = report("sixteen_phones_" + files, sixteenSmall, "files/s");
    if (haveScp)
        ratio(many, scp, "16 phones / scp -r; target >= 1.5");
    report("main_thread_cpu_16_phones", mainCpu, "%", "target < 50");

    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const Plan plan = parse(argc, argv);
    try {
        return benchmark(plan, argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_upload_vs_scp: %s\n", e.what());
        return 1;
    }
}
