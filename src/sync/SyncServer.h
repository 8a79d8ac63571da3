#pragma once
// The network endpoint for phones: a TCP listener on port 47813 (else the
// port it listened on last time, else any free port), advertised over
// DNS-SD, that gives every accepted connection its own SyncSession. A phone
// that paired while 47813 was taken knows the other port only from its QR
// code, so that port is tried before any other. It keeps itself running: a
// listener that fails on a fixed port moves on along that order at once; one
// that fails there, or that cannot be created at all, shows the error and
// tries the preferred port again after 5 seconds, for as long as it takes.
// A failed accept (descriptors run out, a connection aborted) is no listener
// failure: it is retried after a short pause on the same port. Connections
// that have not proven who they are are bounded, oldest closed first.
// Reports reach the model on the main thread.

#include "state/MacIdentity.h"
#include "sync/SyncSession.h"

#include <asio/ip/address.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class QObject;

namespace tavro {

class AppModel;
class Importer;
class InFlightUploads;
class ServiceAdvertiser;
class ServiceThreads;
class SessionRegistry;

class SyncServer : public std::enable_shared_from_this<SyncServer> {
public:
    static constexpr std::uint16_t kPreferredPort = 47813;
    static constexpr std::uint16_t kAnyPort = 0;
    static constexpr const char* kServiceType = "_tavro._tcp";

    struct Options {
        // Where the restart cycle returns to.
        std::uint16_t preferredPort = kPreferredPort;
        // The port other than the preferred one listened on last time
        // (kAnyPort: none), tried after the preferred one and before any; a
        // listener ready on another port than the preferred one takes its
        // place, in the server and in the model (AppModel::setLastPort).
        std::uint16_t lastPort = kAnyPort;
        // None: every local address, IPv6 and IPv4 on one socket where the
        // system has IPv6, else IPv4 only. Tests bind 127.0.0.1.
        std::optional<asio::ip::address> bindAddress;
        // None: DNS-SD over the Avahi daemon.
        std::shared_ptr<ServiceAdvertiser> advertiser;
        // None: a new importer / a new set, shared by every session.
        std::shared_ptr<Importer> importer;
        std::shared_ptr<InFlightUploads> inFlight;
        std::chrono::milliseconds restartDelay{5000};
        // Connections that have not yet opened a sealed frame (pairing
        // included); past this the oldest of them is closed, so a flood
        // cannot starve the phones that are paired.
        std::size_t maxUnauthenticated = 64;
        SessionLimits limits;
        // Empty: the computer's name ("Mac" when it has none).
        std::string macName;
    };

    // Main thread. No listener yet. The server's work runs on threads, which
    // must outlive it and every session it started.
    SyncServer(const MacIdentity& identity, AppModel& model, ServiceThreads& threads);
    SyncServer(const MacIdentity& identity, AppModel& model, ServiceThreads& threads, Options options);
    // Main thread. Stops as stop() does.
    ~SyncServer();
    SyncServer(const SyncServer&) = delete;
    SyncServer& operator=(const SyncServer&) = delete;

    // Creates and starts a listener on port (kAnyPort: any free port). Never
    // fails towards the caller: failures reach the log and the model.
    void start(std::uint16_t port);
    // Main thread, at quit: stops listening and advertising for good, and
    // ends every session. Each session ends on its own thread; its last hops
    // to the model are still to be served. Later starts do nothing.
    void stop();

    const std::shared_ptr<InFlightUploads>& inFlight() const { return inFlight_; }
    const std::shared_ptr<Importer>& importer() const { return importer_; }
    // The port listened on now; 0 when there is no ready listener.
    std::uint16_t port() const { return port_.load(); }
    // Sessions running now (any thread).
    std::size_t sessionCount() const;
    // Of those, the ones that have not opened a sealed frame yet.
    std::size_t unauthenticatedCount() const;

    struct Listener;

private:
    void startOnStrand(std::uint16_t port);
    // Where a fixed port that cannot be had is given up for.
    std::uint16_t portAfter(std::uint16_t port) const;
    void accept(std::shared_ptr<Listener> listener);
    void listenerFailed(std::shared_ptr<Listener> listener, const std::error_code& error);
    void acceptLater(std::shared_ptr<Listener> listener, const std::error_code& error);
    void scheduleRestart();
    void accepted(asio::ip::tcp::socket socket, asio::io_context& connection);
    void reportError(std::string text);

    SessionContext context_;
    Options options_;
    ServiceThreads& threads_;
    std::shared_ptr<Importer> importer_;
    std::shared_ptr<InFlightUploads> inFlight_;
    std::shared_ptr<ServiceAdvertiser> advertiser_;
    std::shared_ptr<SessionRegistry> registry_;
    asio::strand<asio::io_context::executor_type> strand_; // every listener step runs here
    std::shared_ptr<Listener> listener_;
    std::unique_ptr<asio::steady_timer> restart_;
    bool createFailing_ = false;        // "Could not create listener" logged; cleared once one opens
    std::uint16_t lastPort_ = kAnyPort; // strand: the fallback port listened on last
    std::atomic<bool> stopped_{false};
    std::atomic<std::uint16_t> port_{0};
    std::unique_ptr<QObject> receiver_; // main-thread end of the model's signals
};

} // namespace tavro
