#pragma once
// The built app run as a user would, again and again on one HOME, with the
// phone's side of an upload: what the real-app tests of syncing share.

#include "TestPhone.h"
#include "support/AppProcess.h"

#include <QProcess>
#include <QThread>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace tavro::test {

class RunningApp {
public:
    using Steady = std::chrono::steady_clock;

    explicit RunningApp(const TempHome& home) : home_(home) {}
    ~RunningApp()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    // Starts the app and returns the port it listens on (0 when it did not).
    std::uint16_t start()
    {
        const std::size_t from = readText(log()).size();
        process_.setProcessEnvironment(appEnvironment(home_));
        // What matters is in "tavro.log"; the offscreen platform's chatter is
        // not, but a sanitizer's report is.
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.start(TAVRO_BINARY_DIR "/src/ui/tavro", {});
        if (!process_.waitForStarted(5000))
            return 0;
        const std::regex listening(R"(\[INFO\] Listening on port (\d+)\n)");
        const auto deadline = Steady::now() + std::chrono::seconds(20);
        while (Steady::now() < deadline) {
            const std::string text = readText(log());
            std::smatch m;
            if (text.size() > from) {
                const std::string fresh = text.substr(from);
                if (std::regex_search(fresh, m, listening))
                    return static_cast<std::uint16_t>(std::stoi(m[1]));
            }
            QThread::msleep(20);
        }
        return 0;
    }

    void killHard()
    {
        ::kill(static_cast<pid_t>(process_.processId()), SIGKILL);
        process_.waitForFinished(10000);
    }

    // SIGTERM; true when the app ended by itself with status 0.
    bool quit()
    {
        process_.terminate();
        return process_.waitForFinished(20000) && process_.exitStatus() == QProcess::NormalExit
            && process_.exitCode() == 0;
    }

    const QProcess& process() const { return process_; }

private:
    std::filesystem::path log() const { return home_.support() / "tavro.log"; }

    const TempHome& home_;
    QProcess process_;
};

struct PhoneFile {
    std::string name, hash;
    Blob bytes;
};

// Sends one file as a phone does: "begin", the data from the offset the Mac
// answers, "end". Returns the final "done" (or nullopt when the connection
// failed). beforeChunk(at) may stop the upload before the chunk at that
// offset by returning false.
inline std::optional<nlohmann::json> uploadFile(TestPhone& phone, const PhoneFile& f, std::size_t chunk = 4096,
                                                const std::function<bool(std::size_t)>& beforeChunk = {})
{
    const auto offset = phone.request({{"t", "begin"},
                                       {"hash", f.hash},
                                       {"size", f.bytes.size()},
                                       {"name", f.name},
                                       {"mime", "image/jpeg"},
                                       {"kind", "photo"},
                                       {"taken", 1'767'225'600'000}});
    if (!offset || offset->value("t", "") == "done")
        return offset;
    std::size_t at = static_cast<std::size_t>(offset->value("offset", 0));
    while (at < f.bytes.size()) {
        if (beforeChunk && !beforeChunk(at))
            return std::nullopt;
        const std::size_t n = std::min(chunk, f.bytes.size() - at);
        if (!phone.sendData(Blob(f.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                 f.bytes.begin() + static_cast<std::ptrdiff_t>(at + n))))
            return std::nullopt;
        at += n;
    }
    auto done = phone.request({{"t", "end"}, {"hash", f.hash}}, std::chrono::seconds(30));
    if (!done || done->value("t", "") != "done")
        return std::nullopt;
    return done;
}

// How many copies of each content (by SHA-256) the files under dir hold;
// the names of hidden files and folders met go to hidden.
inline std::map<std::string, int> hashesUnder(const std::filesystem::path& dir, std::vector<std::string>& hidden)
{
    namespace fs = std::filesystem;
    std::map<std::string, int> count;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with("."))
            hidden.push_back(it->path().string());
        // An album's entries are links to the originals, not copies.
        if (it->is_symlink() || !it->is_regular_file())
            continue;
        std::ifstream in(it->path(), std::ios::binary);
        const Blob bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ++count[sha256Hex(bytes)];
    }
    return count;
}

} // namespace tavro::test
