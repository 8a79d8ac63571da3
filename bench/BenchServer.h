#pragma once
// What the sync benchmarks share on the server's side: the phones run in a
// forked child (their own memory and CPU), the server in a fresh home that
// files into a folder.

#include "LoopbackPhone.h"

#include "import/Importer.h"
#include "platform/ServiceAdvertiser.h"
#include "platform/UserDefaults.h"
#include "state/AppModel.h"
#include "state/ImportSettings.h"
#include "sync/ServiceThreads.h"
#include "sync/SyncServer.h"

#include <QCoreApplication>
#include <QString>

#include <asio/ip/address_v4.hpp>

#include <memory>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace tavro::bench {

// The ends of the two pipes between the server's process and the phones'.
struct PhonePipes {
    pid_t child = -1;
    int fromPhones = -1;
    int toPhones = -1;
};

// Forks; the child runs phones(toServer, fromServer) and exits with its result.
template <typename Phones> PhonePipes forkPhones(Phones phones)
{
    int up[2], down[2];
    if (::pipe(up) != 0 || ::pipe(down) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(up[0]);
        ::close(down[1]);
        ::_exit(phones(up[1], down[0]));
    }
    ::close(up[1]);
    ::close(down[0]);
    return {child, up[0], down[1]};
}

// A fresh HOME under TMPDIR for this process. Call before the application object.
inline std::filesystem::path makeBenchHome(const std::string& name)
{
    const auto dir = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    setenv("HOME", dir.c_str(), 1);
    setenv("XDG_DATA_HOME", (dir / ".local/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / ".config").c_str(), 1);
    return dir;
}

// Received files go to dir/Received. Call after the application object.
inline void fileIntoFolder(const std::filesystem::path& dir)
{
    // Stored in the settings file, where the model reads them.
    UserDefaults settings(UserDefaults::standardFileName());
    settings.setValue(SettingsKey::destination, "folder");
    settings.setValue(SettingsKey::folderPath, QString::fromStdString((dir / "Received").string()));
}

struct NoAdvertiser : ServiceAdvertiser {
    void advertise(const ServiceRecord&) override {}
};

// Pairs the phone whose public key comes next on fd. False when it does not come.
inline bool pairFrom(int fd, AppModel& model, const std::string& id, const std::string& name)
{
    Bytes pub(65);
    if (!readAll(fd, pub.data(), pub.size()))
        return false;
    PairedDevice d;
    d.id = id;
    d.name = name;
    d.publicKey = pub;
    model.didPair(d);
    return true;
}

// A server on 127.0.0.1 (any port), ready, advertised nowhere; its port and
// the Mac's public key are sent to the phones on fd. Files through importer,
// or through one of the server's own when none is given.
inline std::shared_ptr<SyncServer> startLoopbackServer(AppModel& model, int fd,
                                                       std::shared_ptr<Importer> importer = nullptr)
{
    // Left running at exit, as the app's are.
    static ServiceThreads* threads = new ServiceThreads();
    SyncServer::Options options;
    options.bindAddress = asio::ip::address_v4::loopback();
    options.advertiser = std::make_shared<NoAdvertiser>();
    options.importer = std::move(importer);
    auto server = std::make_shared<SyncServer>(model.identity(), model, *threads, options);
    server->start(SyncServer::kAnyPort);
    while (!model.serverPort())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const std::uint16_t port = *model.serverPort();
    const Bytes macKey = model.identity().privateKey.publicKeyX963();
    writeAll(fd, &port, sizeof port);
    writeAll(fd, macKey.data(), macKey.size());
    return server;
}

} // namespace tavro::bench
