// Start-up of the built app with many paired phones: how long until the sync
// service listens (a phone can connect), how long until the app answers a
// second launch (its views are made and its event loop runs), its peak
// memory, and how long it takes to end on SIGTERM once started. Each run in a
// fresh HOME holding a "devices.json" of that many phones, drawn offscreen
// without a tray (the panel is then a window, shown at start), with no
// session bus and no Avahi. A figure of -1 was not reached within 120 s.
//   bench_startup_devices [the app's binary, else the one built beside it]

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace tavro;
namespace fs = std::filesystem;

namespace {

constexpr int kDeadlineMs = 120'000;

std::string readAll(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void run(const fs::path& app, int count)
{
    const fs::path home = bench::makeHome("startup");
    const fs::path support = home / ".local/share/Tavro";
    bench::writeDevicesFile(support, count);
    const fs::path runtime = home / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);

    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", QString::fromStdString(home.string()));
    env.insert("XDG_DATA_HOME", QString::fromStdString((home / ".local/share").string()));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((home / ".config").string()));
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    env.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tavro-bench-bus");

    QProcess first;
    first.setProcessEnvironment(env);
    first.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    first.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    first.start(QString::fromStdString(app.string()), {});
    if (!first.waitForStarted(5000)) {
        std::fprintf(stderr, "could not start %s\n", app.c_str());
        std::exit(1);
    }

    qint64 listening = -1;
    while (clock.elapsed() < kDeadlineMs) {
        if (readAll(support / "tavro.log").find("Listening on port") != std::string::npos) {
            listening = clock.elapsed();
            break;
        }
        QThread::msleep(5);
    }
    // A second launch is answered once the first one's views are made and its
    // event loop runs again.
    qint64 answering = -1;
    while (listening >= 0 && clock.elapsed() < kDeadlineMs) {
        QProcess second;
        second.setProcessEnvironment(env);
        second.setStandardErrorFile(QProcess::nullDevice());
        second.start(QString::fromStdString(app.string()), {});
        second.waitForFinished(kDeadlineMs);
        if (second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0) {
            answering = clock.elapsed();
            break;
        }
    }
    const double peak = bench::residentMegabytes(std::to_string(first.processId()), "VmHWM");

    QElapsedTimer quitting;
    quitting.start();
    first.terminate();
    const bool ended = first.waitForFinished(kDeadlineMs);
    const qint64 quit = ended ? quitting.elapsed() : -1;
    if (!ended) {
        first.kill();
        first.waitForFinished();
    }

    const std::string n = std::to_string(count);
    std::printf("startup_listening_%s_devices: %lld ms\n", n.c_str(), static_cast<long long>(listening));
    std::printf("startup_answering_%s_devices: %lld ms\n", n.c_str(), static_cast<long long>(answering));
    std::printf("startup_peak_memory_%s_devices: %.0f MB\n", n.c_str(), peak);
    std::printf("startup_sigterm_to_exit_%s_devices: %lld ms\n", n.c_str(), static_cast<long long>(quit));
    std::fflush(stdout);
    std::error_code ec;
    fs::remove_all(home, ec);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication qapp(argc, argv);
    const fs::path app = argc > 1 ? fs::path(argv[1]) : fs::path(TAVRO_APP_BINARY);
    for (int count : {0, 5000})
        run(app, count);
    return 0;
}
