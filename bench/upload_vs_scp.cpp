// One phone's upload against scp (aes256-gcm, to an sshd of our own on
// 127.0.0.1) of the same size, in alternating rounds, on disk and on tmpfs;
// dd conv=fsync on the same disk (the durable limit); 16 phones at once on
// tmpfs; 2,000 files of 30 kB from one phone and from 16 against scp -r;
// 500 photos of 3 MB from one phone against scp -r, with beside them the
// same phone on tmpfs and the disk's own floor for such files; what the disk allows,
// and where the machine runs a thread woken for a short job.
// One server per medium runs in a child process with its support folder and
// destination folder on that medium; the phones and the peer tools run from
// this process, so neither takes the server's CPU or memory.
//
//   bench_upload_vs_scp [--quick] [--rounds N] [--disk DIR] [--tmpfs DIR]
//                       [--only big,small,photos]

#include "BenchServer.h"
#include "LoopbackPhone.h"
#include "StepReport.h"

#include "platform/P256Key.h"
#include "platform/PhotoLibrary.h"
#include "platform/Sha256.h"
#include "state/AppModel.h"
#include "sync/Message.h"
#include "sync/SyncServer.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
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
constexpr std::size_t kPhotoSize = 3'000'000;
constexpr int kPhotoFloorFiles = 100; // files of the 3 MB disk floor, each round
constexpr const char* kSshd = "/usr/sbin/sshd";
constexpr const char* kCipher = "aes256-gcm@openssh.com";

struct Plan {
    int rounds = 5;
    bool quick = false;
    std::size_t bigSize = 1024 * kMiB;
    std::size_t eachOfSixteen = 256 * kMiB;
    std::size_t smallFiles = 2000;
    std::size_t photoFiles = 500;
    struct Parts {
        bool big = true, small = true, photos = true;
    } parts;
    fs::path disk = "/var/tmp";
    fs::path tmpfs = "/dev/shm";
};

std::string sizeLabel(std::size_t size)
{
    return size % (1024 * kMiB) == 0 ? std::to_string(size / (1024 * kMiB)) + "GiB"
                                     : std::to_string(size / kMiB) + "MiB";
}

std::string phoneId(std::size_t i) { return "phone-" + std::to_string(i); }

double secondsSince(Steady::time_point start) { return std::chrono::duration<double>(Steady::now() - start).count(); }

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

// ------------------------------------------------------------- the servers

// What the benchmark asks of a running server, one byte each.
constexpr char kStartSteps = 's'; // record step times afresh
constexpr char kTakeSteps = 't';  // stop and send them: a 4-byte length, then the text

// Runs in the forked child: a server whose home is home, paired with the
// phones whose keys come on fromBench, until fromBench closes.
int serve(const fs::path& home, int toBench, int fromBench, int argc, char** argv)
{
    static TimedFileLayer timedLayer;
    test::testLayer().use(&timedLayer);
    StepRecorder recorder;
    const int devNull = ::open("/dev/null", O_WRONLY);
    ::dup2(devNull, STDOUT_FILENO); // the bench's own output stays readable
    fs::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    QCoreApplication app(argc, argv);
    fileIntoFolder(home);
    // Wired as the app is, through one disk: the timed layer, so that the
    // steps show each flush and rename.
    AppModel::Environment env;
    env.disk = test::sharedTestDisk();
    env.library = std::make_shared<PhotoLibrary>(PhotoLibrary::standardFolder(), *env.disk);
    env.folders = std::make_shared<SupportFolders>(*env.disk);
    AppModel model(env);
    for (std::size_t i = 0; i < kPhones; ++i)
        if (!pairFrom(fromBench, model, phoneId(i), phoneId(i)))
            return 1;
    auto server = startLoopbackServer(model, toBench, std::make_shared<Importer>(env.library, env.folders));
    std::thread watch([&] {
        char c;
        while (::read(fromBench, &c, 1) > 0) {
            if (c == kStartSteps) {
                recorder.take();
                steps::install(&recorder);
            } else if (c == kTakeSteps) {
                steps::install(nullptr);
                // Steps still running on other threads finish into the recorder: it stays alive.
                const std::string text = recorder.take();
                const auto n = static_cast<std::uint32_t>(text.size());
                writeAll(toBench, &n, sizeof n);
                writeAll(toBench, text.data(), text.size());
            }
        }
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    watch.join();
    server.reset();
    steps::install(nullptr);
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

    // Its step times from now until takeSteps().
    void startSteps() const { writeAll(toServer, &kStartSteps, 1); }
    StepSums takeSteps() const
    {
        writeAll(toServer, &kTakeSteps, 1);
        std::uint32_t n = 0;
        if (!readAll(fromServer, &n, sizeof n))
            fail("the server sent no step times");
        std::string text(n, '\0');
        if (!readAll(fromServer, text.data(), n))
            fail("the server sent no step times");
        return parseStepSums(text);
    }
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
        for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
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

// Files a phone sends: known hashes, content read when sent.
class FileSet {
public:
    virtual ~FileSet() = default;
    virtual std::size_t size() const = 0;
    virtual const std::string& hash(std::size_t i) const = 0;
    // The content of file i, valid until the next call with the same buffer.
    virtual std::span<const std::uint8_t> content(std::size_t i, Bytes& buffer) const = 0;
    // Whether content() reads a file (worth doing while the Mac works).
    virtual bool reads() const { return false; }
};

// Small files held in memory.
class MemoryFiles : public FileSet {
public:
    MemoryFiles(std::size_t count, std::uint64_t firstSeed, std::size_t size) : data_(count), hashes_(count)
    {
        for (std::size_t i = 0; i < count; ++i) {
            data_[i] = noise(firstSeed + i, size);
            hashes_[i] = hexString(Sha256::hash(data_[i]));
        }
    }
    std::size_t size() const override { return data_.size(); }
    const std::string& hash(std::size_t i) const override { return hashes_[i]; }
    std::span<const std::uint8_t> content(std::size_t i, Bytes&) const override { return data_[i]; }

private:
    std::vector<Bytes> data_;
    std::vector<std::string> hashes_;
};

MemoryFiles smallFileSet(std::size_t count, std::uint64_t firstSeed)
{
    return MemoryFiles(count, firstSeed, kSmallSize);
}

// Files read from a folder as a phone reads its camera roll, each made new
// by a tag in its first 8 bytes (the server has the earlier rounds' files).
class PhotoFolder : public FileSet {
public:
    PhotoFolder(std::vector<fs::path> paths, std::uint64_t tag) : paths_(std::move(paths)), tag_(tag)
    {
        hashes_.resize(paths_.size());
        std::vector<std::thread> hashing;
        const std::size_t threads = 4;
        for (std::size_t t = 0; t < threads; ++t)
            hashing.emplace_back([&, t] {
                Bytes buffer;
                for (std::size_t i = t; i < paths_.size(); i += threads)
                    hashes_[i] = hexString(Sha256::hash(content(i, buffer)));
            });
        for (auto& t : hashing)
            t.join();
    }
    std::size_t size() const override { return paths_.size(); }
    const std::string& hash(std::size_t i) const override { return hashes_[i]; }
    bool reads() const override { return true; }
    std::span<const std::uint8_t> content(std::size_t i, Bytes& buffer) const override
    {
        const int fd = ::open(paths_[i].c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            fail("cannot open " + paths_[i].string());
        buffer.resize(static_cast<std::size_t>(fs::file_size(paths_[i])));
        const bool read = readAll(fd, buffer.data(), buffer.size());
        ::close(fd);
        if (!read || buffer.size() < sizeof tag_)
            fail("cannot read " + paths_[i].string());
        std::memcpy(buffer.data(), &tag_, sizeof tag_);
        return buffer;
    }

private:
    std::vector<fs::path> paths_;
    std::uint64_t tag_;
    std::vector<std::string> hashes_;
};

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
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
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
        return {"-F", "/dev/null",
                "-o", "BatchMode=yes",
                "-o", "StrictHostKeyChecking=no",
                "-o", "UserKnownHostsFile=/dev/null",
                "-o", "LogLevel=ERROR",
                "-i", key.string(),
                "-c", kCipher};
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
        if (!run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", hostKey.string()}, true)
            || !run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key.string()}, true)) {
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
        char* argv[] = {const_cast<char*>(path.c_str()),
                        const_cast<char*>("-D"),
                        const_cast<char*>("-e"),
                        const_cast<char*>("-f"),
                        const_cast<char*>(configPath.c_str()),
                        nullptr};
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
    const std::string command =
        "dd if=/dev/zero of='" + target.string() + "' bs=1M count=" + std::to_string(size / kMiB) + " conv=fsync 2>&1";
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

// Files/s when each of count files of data is written, flushed, renamed into
// a folder and that folder flushed, one after the other: what the disk allows
// a receiver that answers each file only once it is durable.
double durableFiles(const fs::path& dir, const Bytes& data, int count)
{
    const fs::path floor = dir / "floor";
    fs::create_directories(floor / "in");
    fs::create_directories(floor / "out");
    const int out = ::open((floor / "out").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const auto start = Steady::now();
    int done = 0;
    for (; out >= 0 && done < count; ++done) {
        const fs::path in = floor / "in" / std::to_string(done);
        const int f = ::open(in.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const bool ok = f >= 0 && writeAll(f, data.data(), data.size()) && ::fdatasync(f) == 0;
        if (f >= 0)
            ::close(f);
        if (!ok || ::rename(in.c_str(), (floor / "out" / std::to_string(done)).c_str()) != 0 || ::fsync(out) != 0)
            break;
    }
    const double seconds = secondsSince(start);
    if (out >= 0)
        ::close(out);
    clearOut(floor, dir);
    return done > 0 ? done / seconds : 0;
}

// What the disk allows a durable file: the time of one flush (rewriting a
// block of a file), and the durable floor of small files.
void diskFloor(const fs::path& dir)
{
    constexpr int kFlushes = 200, kFiles = 300;
    fs::create_directories(dir);
    const Bytes data = noise(42, kSmallSize);
    std::vector<double> flushes;
    const fs::path block = dir / "flush-block";
    const int fd = ::open(block.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0 && writeAll(fd, data.data(), 4096) && ::fsync(fd) == 0)
        for (int i = 0; i < kFlushes; ++i) {
            const auto start = Steady::now();
            if (::pwrite(fd, data.data() + i, 4096, 0) != 4096 || ::fdatasync(fd) != 0)
                break;
            flushes.push_back(secondsSince(start) * 1000);
        }
    if (fd >= 0)
        ::close(fd);
    std::error_code ec;
    fs::remove(block, ec);
    const double floor = durableFiles(dir, data, kFiles);
    if (!flushes.empty()) {
        const auto [low, high] = std::minmax_element(flushes.begin(), flushes.end());
        std::printf("disk_flush: %.2f ms (median of %zu, %.2f-%.2f)\n", median(flushes), flushes.size(), *low, *high);
    }
    if (floor > 0)
        std::printf("disk_floor_30kB: %.0f files/s (write, fdatasync, rename, folder fsync; one after another)\n",
                    floor);
}

// How this machine places a thread woken for a short job (a frame's hash or
// write is a few hundred microseconds) while its waker stays busy: on some
// virtual machines the woken thread is put on the waker's CPU and runs there
// first, so that work handed on runs one after the other, not side by side.
void wakePlacement()
{
    constexpr int kWakes = 300;
    constexpr auto kJob = std::chrono::microseconds(200);
    std::mutex mutex;
    std::condition_variable posted;
    int ticket = 0, taken = 0, cpu = -1;
    bool done = false;
    Steady::time_point began;
    const auto busyUntil = [](Steady::time_point until) {
        while (Steady::now() < until) {}
    };
    std::thread worker([&] {
        std::unique_lock lock(mutex);
        for (;;) {
            posted.wait(lock, [&] { return ticket > taken; });
            taken = ticket;
            began = Steady::now();
            cpu = ::sched_getcpu();
            const bool last = ticket == kWakes;
            lock.unlock();
            busyUntil(Steady::now() + kJob);
            lock.lock();
            done = true;
            posted.notify_all();
            if (last)
                return;
        }
    });
    int sameCPU = 0;
    std::vector<double> returned, waited;
    for (int i = 1; i <= kWakes; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const int mine = ::sched_getcpu();
        const auto start = Steady::now();
        {
            std::lock_guard lock(mutex);
            ticket = i;
            done = false;
        }
        posted.notify_one();
        returned.push_back(secondsSince(start) * 1e6);
        // Busy, as a session reading its next frame is.
        busyUntil(start + 2 * kJob);
        std::unique_lock lock(mutex);
        posted.wait(lock, [&] { return done; });
        sameCPU += cpu == mine;
        waited.push_back(std::chrono::duration<double, std::micro>(began - start).count());
    }
    worker.join();
    std::printf("wake_placement: a thread woken for a 0.2 ms job began after %.0f us and ran on its busy waker's CPU "
                "in %d of %d wake-ups; the waker went on after %.0f us (medians)\n",
                median(waited), sameCPU, kWakes, median(returned));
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
            if (!p.hello(s.port, phoneId(i), &keys[i], s.macKey)
                || !p.sendFile(tag + "-" + std::to_string(i) + ".mp4", "video/mp4", hashes[i], blocks[i], size))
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
double sendFiles(const Server& s, const std::vector<P256PrivateKey>& keys, const FileSet& files, std::size_t phones,
                 const std::string& tag)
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
            // The phone reads its next file while the Mac files the last.
            Bytes buffers[2];
            std::span<const std::uint8_t> next;
            auto read = std::async(std::launch::deferred, [] {});
            if (i < files.size())
                next = files.content(i, buffers[0]);
            for (std::size_t f = i, k = 0; f < files.size(); f += phones, k ^= 1) {
                const auto content = next;
                std::span<const std::uint8_t> following;
                // Started once "begin" is out, so its thread is not in the way of it.
                const auto readNext = [&, g = f + phones, b = &buffers[k ^ 1]] {
                    if (g >= files.size())
                        return;
                    if (files.reads())
                        read = std::async(std::launch::async, [&, g, b] { following = files.content(g, *b); });
                    else
                        following = files.content(g, *b);
                };
                const bool sent = p.sendFile(tag + "-" + std::to_string(f) + ".jpg", "image/jpeg", files.hash(f),
                                             content, content.size(), readNext);
                read.wait();
                next = following;
                if (!sent) {
                    ++failures;
                    return;
                }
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
            plan.photoFiles = 100;
        } else if (a == "--only" && i + 1 < argc) {
            const std::string only = argv[++i];
            const auto has = [&](const char* part) { return only.find(part) != std::string::npos; };
            plan.parts = {has("big"), has("small"), has("photos")};
        } else if (a == "--rounds" && i + 1 < argc) {
            plan.rounds = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--disk" && i + 1 < argc) {
            plan.disk = argv[++i];
        } else if (a == "--tmpfs" && i + 1 < argc) {
            plan.tmpfs = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: %s [--quick] [--rounds N] [--disk DIR] [--tmpfs DIR] [--only big,small,photos]\n",
                         argv[0]);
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

// What every part of the run shares.
struct Run {
    const Plan& plan;
    Server& disk;
    Server& shm;
    const fs::path& diskRoot;
    const fs::path& shmRoot;
    const std::vector<P256PrivateKey>& keys;
    const Sshd& sshd;
    bool haveScp;
    std::uint64_t seed = 1000;
    std::vector<double> oneBigTmpfs; // one phone's big file on tmpfs, MB/s

    // Alternates which goes first, so neither always has the warmer machine.
    void alternate(int round, const std::function<void()>& ours, const std::function<void()>& scp) const
    {
        if (round % 2 == 0 && haveScp)
            scp();
        ours();
        if (round % 2 == 1 && haveScp)
            scp();
    }
};

// One phone's large file against scp, on disk and tmpfs, and dd on the disk.
void bigFiles(Run& run)
{
    const Plan& plan = run.plan;
    const fs::path source = run.diskRoot / "source.bin";
    writeFile(source, block(1), plan.bigSize);
    settle(run.diskRoot);
    const double big = double(plan.bigSize) / 1e6;
    struct Medium {
        const char* name;
        Server& server;
        fs::path root;
        const char* target; // against scp
        std::vector<double> scp, ours;
    };
    Medium media[] = {{"disk", run.disk, run.diskRoot, "1.2", {}, {}}, {"tmpfs", run.shm, run.shmRoot, "1.8", {}, {}}};
    std::vector<double> dd;
    for (int r = 0; r < plan.rounds; ++r) {
        for (auto& m : media)
            run.alternate(
                r,
                [&] {
                    const std::string tag = "r" + std::to_string(r) + "-" + m.name;
                    m.ours.push_back(big / uploadAtOnce(m.server, run.keys, {run.seed++}, plan.bigSize, tag));
                    clearOut(m.server.received(), m.root, true);
                },
                [&] {
                    const fs::path to = m.root / "scp.bin";
                    m.scp.push_back(big / timed([&] { return run.sshd.scp(source, to, false); }, "scp"));
                    clearOut(to, m.root);
                });
        dd.push_back(ddFsync(run.diskRoot, plan.bigSize));
    }
    const std::string label = sizeLabel(plan.bigSize);
    for (const auto& m : media) {
        const double scp = run.haveScp ? report("scp_" + label + "_" + m.name, m.scp, "MB/s") : 0;
        const double ours = report("one_phone_" + label + "_" + m.name, m.ours, "MB/s");
        if (run.haveScp)
            ratio(ours, scp, std::string("one phone / scp, ") + m.name + "; target >= " + m.target);
        if (&m.server == &run.disk)
            ratio(ours, report("dd_fsync_" + label + "_disk", dd, "MB/s"),
                  "one phone / dd conv=fsync, disk; target >= 0.8");
    }
    run.oneBigTmpfs = media[1].ours;
    std::error_code ec;
    fs::remove(source, ec);
    std::fflush(stdout);
}

// Sixteen phones at once on tmpfs, against one phone's median there.
void sixteenPhones(Run& run)
{
    const Plan& plan = run.plan;
    std::vector<double> sixteen;
    long peak = 0;
    for (int r = 0; r < plan.rounds; ++r) {
        std::vector<std::uint64_t> seeds;
        for (std::size_t i = 0; i < kPhones; ++i)
            seeds.push_back(run.seed++);
        run.shm.resetPeak();
        const double t = uploadAtOnce(run.shm, run.keys, seeds, plan.eachOfSixteen, "s" + std::to_string(r));
        sixteen.push_back(kPhones * double(plan.eachOfSixteen) / 1e6 / t);
        peak = std::max(peak, peakKiB(run.shm.pid));
        clearOut(run.shm.received(), run.shmRoot, true);
    }
    const double sixteenMedian =
        report("sixteen_phones_" + sizeLabel(plan.eachOfSixteen) + "_each_tmpfs", sixteen, "MB/s");
    if (!run.oneBigTmpfs.empty())
        ratio(sixteenMedian, median(run.oneBigTmpfs), "16 phones / one phone, tmpfs; target >= 8");
    std::printf("peak_memory_16_phones: %.1f MB (target < 150)\n", peak / 1024.0);
    std::fflush(stdout);
}

// One phone sends files to the disk's server, which adds its step times to
// steps and the time taken to seconds; files/s.
double onePhoneTraced(Run& run, const FileSet& files, const std::string& tag, StepSums& steps, double& seconds)
{
    run.disk.startSteps();
    const double t = sendFiles(run.disk, run.keys, files, 1, tag);
    addStepSums(steps, run.disk.takeSteps());
    seconds += t;
    clearOut(run.disk.received(), run.diskRoot, true);
    return double(files.size()) / t;
}

// scp -r of folder, of count files, into the disk; files/s.
double scpFolder(const Run& run, const fs::path& folder, const std::string& into, double count)
{
    const fs::path to = run.diskRoot / into;
    const double rate = count / timed([&] { return run.sshd.scp(folder, to, true); }, "scp -r");
    clearOut(to, run.diskRoot);
    return rate;
}

// Small files on disk: scp -r of the folder, one phone, 16 phones; and where
// one phone's time goes.
void smallFiles(Run& run)
{
    const Plan& plan = run.plan;
    const fs::path smallSource = run.diskRoot / "small";
    fs::create_directories(smallSource);
    for (std::size_t i = 0; i < plan.smallFiles; ++i)
        writeFile(smallSource / ("IMG_" + std::to_string(i) + ".jpg"), noise(900'000 + i, kSmallSize), kSmallSize);
    settle(run.diskRoot);

    const double count = double(plan.smallFiles);
    std::vector<double> scpSmall, oneSmall, sixteenSmall, mainCpu;
    StepSums oneSteps;
    double oneSeconds = 0;
    for (int r = 0; r < plan.rounds; ++r) {
        run.alternate(
            r,
            [&] {
                const std::string tag = "f" + std::to_string(r);
                auto files = smallFileSet(plan.smallFiles, run.seed);
                run.seed += plan.smallFiles;
                oneSmall.push_back(onePhoneTraced(run, files, tag + "-one", oneSteps, oneSeconds));
                files = smallFileSet(plan.smallFiles, run.seed);
                run.seed += plan.smallFiles;
                const double cpu0 = run.disk.mainThreadCpu();
                const double t = sendFiles(run.disk, run.keys, files, kPhones, tag + "-sixteen");
                mainCpu.push_back((run.disk.mainThreadCpu() - cpu0) / t * 100);
                sixteenSmall.push_back(count / t);
                clearOut(run.disk.received(), run.diskRoot, true);
            },
            [&] { scpSmall.push_back(scpFolder(run, smallSource, "scp-small", count)); });
    }
    const std::string files = std::to_string(plan.smallFiles) + "_files_30kB_disk";
    const double scp = run.haveScp ? report("scp_r_" + files, scpSmall, "files/s") : 0;
    const double one = report("one_phone_" + files, oneSmall, "files/s");
    if (run.haveScp)
        ratio(one, scp, "one phone / scp -r; target >= 0.75");
    const double many = report("sixteen_phones_" + files, sixteenSmall, "files/s");
    if (run.haveScp)
        ratio(many, scp, "16 phones / scp -r; target >= 1.5");
    report("main_thread_cpu_16_phones", mainCpu, "%", "target < 50");
    printStepTree("one_phone_" + files, oneSteps, count * plan.rounds, oneSeconds);
    std::error_code ec;
    fs::remove_all(smallSource, ec);
    std::fflush(stdout);
}

// Photos of a real size from one phone against scp -r of the same folder.
void photoFiles(Run& run)
{
    const Plan& plan = run.plan;
    const fs::path source = run.diskRoot / "photos";
    fs::create_directories(source);
    std::vector<fs::path> paths;
    for (std::size_t i = 0; i < plan.photoFiles; ++i) {
        paths.push_back(source / ("PXL_" + std::to_string(i) + ".jpg"));
        writeFile(paths.back(), noise(700'000 + i, kPhotoSize), kPhotoSize);
    }
    settle(run.diskRoot);

    const double count = double(plan.photoFiles);
    std::vector<double> scpPhotos, onePhotos, shmPhotos, floors;
    StepSums oneSteps;
    double oneSeconds = 0;
    const Bytes photo = noise(41, kPhotoSize);
    for (int r = 0; r < plan.rounds; ++r) {
        run.alternate(
            r,
            [&] {
                // The phone reads the folder scp sends, each file made its own
                // for this round by its first bytes.
                const PhotoFolder folder(paths, run.seed++);
                onePhotos.push_back(onePhoneTraced(run, folder, "p" + std::to_string(r), oneSteps, oneSeconds));
                // The same stack with no disk to wait for, and the disk with
                // no stack: where the time of a durable photo comes from.
                const PhotoFolder again(paths, run.seed++);
                shmPhotos.push_back(count / sendFiles(run.shm, run.keys, again, 1, "p-shm" + std::to_string(r)));
                clearOut(run.shm.received(), run.shmRoot, true);
                floors.push_back(durableFiles(run.diskRoot, photo, kPhotoFloorFiles));
            },
            [&] { scpPhotos.push_back(scpFolder(run, source, "scp-photos", count)); });
    }
    const std::string photos = std::to_string(plan.photoFiles) + "_files_3MB";
    const std::string files = photos + "_disk";
    const double scp = run.haveScp ? report("scp_r_" + files, scpPhotos, "files/s") : 0;
    const double one = report("one_phone_" + files, onePhotos, "files/s");
    if (run.haveScp)
        ratio(one, scp, "one phone / scp -r; target >= 1.2");
    report("one_phone_" + photos + "_tmpfs", shmPhotos, "files/s",
           "nothing flushed: the phone's and the server's work alone");
    report("disk_floor_3MB", floors, "files/s", "write, fdatasync, rename, folder fsync; one after another");
    printStepTree("one_phone_" + files, oneSteps, count * plan.rounds, oneSeconds);
    std::error_code ec;
    fs::remove_all(source, ec);
    std::fflush(stdout);
}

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
    diskFloor(diskRoot);
    wakePlacement();
    std::fflush(stdout);

    Run run{plan, disk, shm, diskRoot, shmRoot, keys, sshd, haveScp, 1000, {}};
    if (plan.parts.big) {
        bigFiles(run);
        sixteenPhones(run);
    }
    if (plan.parts.small)
        smallFiles(run);
    if (plan.parts.photos)
        photoFiles(run);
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
