#include "SyncServer.h"

#include "ServiceThreads.h"
#include "SessionRegistry.h"
#include "import/Importer.h"
#include "import/InFlightUploads.h"
#include "platform/BonjourAdvertiser.h"
#include "platform/HostName.h"
#include "platform/MainThread.h"
#include "state/AppModel.h"
#include "state/Log.h"
#include "sync/TcpByteStream.h"
#include "sync/UploadPipeline.h"

#include <QCoreApplication>
#include <QObject>

#include <asio/bind_executor.hpp>
#include <asio/co_spawn.hpp>
#include <asio/dispatch.hpp>
#include <asio/ip/v6_only.hpp>

#include <future>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace tavro {
namespace {

// Dead phones are found by the keepalive: first probe after 15 s of silence,
// then every 5 s, dropped after 4 unanswered probes.
constexpr int kKeepaliveIdle = 15;
constexpr int kKeepaliveInterval = 5;
constexpr int kKeepaliveCount = 4;

// A failed accept is tried again after this pause, doubled at each failure
// in a row up to the longest; the pending connection waits in the backlog.
constexpr std::chrono::milliseconds kFirstAcceptPause{100};
constexpr std::chrono::milliseconds kLongestAcceptPause{1000};

// Errors of one accept, not of the listener: descriptors or buffers run out
// for a moment, or the connection died before it was taken. Linux passes the
// pending network errors of the new connection on through accept() too.
bool isAcceptHiccup(const std::error_code& error)
{
    // Asio reports them in a system category of its own.
    if (error.category() != asio::error::get_system_category() && error.category() != std::system_category())
        return false;
    switch (error.value()) {
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
    case ECONNABORTED:
    case EPROTO:
    case EPERM:
    case EINTR:
    case EAGAIN:
    case ETIMEDOUT:
    case ECONNRESET:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
        return true;
    default:
        return false;
    }
}

std::string tr(const char* text) { return QCoreApplication::translate("SyncServer", text).toStdString(); }

void tuneSocket(asio::ip::tcp::socket& socket)
{
    // Best effort: a socket without these still works, only less well.
    asio::error_code ec;
    socket.set_option(asio::socket_base::keep_alive(true), ec);
    socket.set_option(asio::ip::tcp::no_delay(true), ec); // small replies leave at once
    const int fd = socket.native_handle();
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepaliveIdle, sizeof kKeepaliveIdle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepaliveInterval, sizeof kKeepaliveInterval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepaliveCount, sizeof kKeepaliveCount);
}

// Opens, binds and listens; the first failure is returned.
asio::error_code openListener(asio::ip::tcp::acceptor& acceptor, const std::optional<asio::ip::address>& address,
                              std::uint16_t port)
{
    asio::error_code ec;
    asio::ip::tcp::endpoint endpoint;
    if (address) {
        endpoint = {*address, port};
        acceptor.open(endpoint.protocol(), ec);
    } else {
        // One IPv6 socket that takes IPv4 too, where the system has IPv6.
        endpoint = {asio::ip::tcp::v6(), port};
        acceptor.open(endpoint.protocol(), ec);
        if (!ec)
            acceptor.set_option(asio::ip::v6_only(false), ec);
        if (ec) {
            acceptor.close(ec);
            endpoint = {asio::ip::tcp::v4(), port};
            ec.clear();
            acceptor.open(endpoint.protocol(), ec);
        }
    }
    if (!ec)
        acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec)
        acceptor.bind(endpoint, ec);
    if (!ec)
        acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        asio::error_code ignored;
        acceptor.close(ignored);
    }
    return ec;
}

} // namespace

struct SyncServer::Listener {
    explicit Listener(asio::io_context& io) : acceptor(io), pause(io) {}
    asio::ip::tcp::acceptor acceptor;
    std::uint16_t requested = kAnyPort;
    // After a failed accept: the wait before the next, and whether this run of
    // failures has been logged.
    asio::steady_timer pause;
    std::chrono::milliseconds nextPause = kFirstAcceptPause;
    bool hiccupLogged = false;
};

SyncServer::SyncServer(const MacIdentity& identity, AppModel& model, ServiceThreads& threads)
    : SyncServer(identity, model, threads, Options{})
{
}

SyncServer::SyncServer(const MacIdentity& identity, AppModel& model, ServiceThreads& threads, Options options)
    : options_(std::move(options)), threads_(threads), strand_(asio::make_strand(threads.network()))
{
    importer_ = options_.importer ? options_.importer : std::make_shared<Importer>();
    inFlight_ = options_.inFlight ? options_.inFlight : std::make_shared<InFlightUploads>();
    advertiser_ = options_.advertiser;
    if (!advertiser_)
        advertiser_ = std::make_shared<BonjourAdvertiser>([](std::string_view m) { logInfo(m); },
                                                          [](std::string_view m) { logError(m); });
    registry_ = std::make_shared<SessionRegistry>();
    lastPort_ = options_.lastPort;

    context_.identity = std::make_shared<const MacIdentity>(identity);
    context_.macName = options_.macName.empty() ? computerName() : options_.macName;
    context_.model = &model;
    context_.index = model.indexLookup();
    context_.importer = importer_;
    context_.inFlight = inFlight_;
    context_.blocking = threads_.blocking();
    context_.registry = registry_;
    context_.limits = options_.limits;
    context_.frameBudget = std::make_shared<ByteBudget>(options_.limits.bytesInFlight);
    context_.defaults = model.sharedDefaults();

    // A removed phone loses every session at once, on standby or not.
    receiver_ = std::make_unique<QObject>();
    QObject::connect(&model, &AppModel::deviceRemoved, receiver_.get(), [registry = registry_](const QString& id) {
        for (const auto& session : registry->sessionsOf(id.toStdString()))
            session->closeForRemovedDevice();
    });
}

SyncServer::~SyncServer()
{
    receiver_.reset();
    stop();
}

void SyncServer::stop()
{
    if (stopped_.exchange(true))
        return;
    // The listener, the restart timer and the advertiser belong to the strand: end them there.
    std::promise<void> stopped;
    asio::dispatch(strand_, [this, &stopped] {
        if (listener_) {
            asio::error_code ec;
            listener_->acceptor.close(ec);
            listener_->pause.cancel();
        }
        listener_.reset();
        port_ = 0;
        if (restart_)
            restart_->cancel();
        restart_.reset();
        // Avahi's poll thread ends here, and the record leaves the network.
        advertiser_.reset();
        options_.advertiser.reset();
        stopped.set_value();
    });
    stopped.get_future().wait();
    for (const auto& session : registry_->all())
        session->close();
}

void SyncServer::start(std::uint16_t port)
{
    asio::dispatch(strand_, [weak = weak_from_this(), port] {
        if (auto self = weak.lock())
            self->startOnStrand(port);
    });
}

std::size_t SyncServer::sessionCount() const { return registry_->size(); }
std::size_t SyncServer::unauthenticatedCount() const { return registry_->unprovenCount(); }

void SyncServer::startOnStrand(std::uint16_t port)
{
    if (stopped_)
        return;
    auto listener = std::make_shared<Listener>(threads_.network());
    listener->requested = port;
    if (const auto ec = openListener(listener->acceptor, options_.bindAddress, port)) {
        if (port != kAnyPort) {
            startOnStrand(portAfter(port));
            return;
        }
        // Logged once while it goes on failing; tried again on the restart cycle
        // (the descriptors may be back by then).
        if (!createFailing_)
            logError("Could not create listener: " + ec.message());
        createFailing_ = true;
        reportError(tr("Couldn't start the sync service."));
        scheduleRestart();
        return;
    }
    createFailing_ = false;
    if (listener_) {
        asio::error_code ignored;
        listener_->acceptor.close(ignored);
        listener_->pause.cancel();
    }
    listener_ = listener;

    asio::error_code ec;
    const std::uint16_t actual = listener->acceptor.local_endpoint(ec).port();
    port_ = actual;
    // A port other than the preferred one is what phones paired now will know.
    const bool fallback = actual != options_.preferredPort;
    if (fallback)
        lastPort_ = actual;
    logInfo("Listening on port " + std::to_string(actual));
    postToMain([model = context_.model, actual, fallback] {
        if (!model)
            return;
        if (fallback)
            model->setLastPort(actual);
        model->listenerReady(actual);
    });
    advertiser_->advertise(
        ServiceRecord{context_.macName, kServiceType, actual, {{"id", context_.identity->id}, {"v", "1"}}});
    accept(listener);
}

std::uint16_t SyncServer::portAfter(std::uint16_t port) const { return port != lastPort_ ? lastPort_ : kAnyPort; }

void SyncServer::accept(std::shared_ptr<Listener> listener)
{
    asio::io_context& connection = threads_.connections();
    listener->acceptor.async_accept(
        connection,
        asio::bind_executor(
            strand_,
            [weak = weak_from_this(), listener, &connection](const asio::error_code& ec, asio::ip::tcp::socket socket) {
                auto self = weak.lock();
                if (!self || listener != self->listener_ || ec == asio::error::operation_aborted)
                    return;
                if (ec && isAcceptHiccup(ec) && listener->acceptor.is_open()) {
                    self->acceptLater(listener, ec);
                    return;
                }
                if (ec) {
                    self->listenerFailed(listener, ec);
                    return;
                }
                listener->nextPause = kFirstAcceptPause;
                listener->hiccupLogged = false;
                self->accepted(std::move(socket), connection);
                self->accept(listener);
            }));
}

void SyncServer::acceptLater(std::shared_ptr<Listener> listener, const std::error_code& error)
{
    // The listener keeps its port and the status stays as it is.
    if (!listener->hiccupLogged)
        logError("Could not accept a connection: " + error.message());
    listener->hiccupLogged = true;
    listener->pause.expires_after(listener->nextPause);
    listener->nextPause = std::min(listener->nextPause * 2, kLongestAcceptPause);
    listener->pause.async_wait(
        asio::bind_executor(strand_, [weak = weak_from_this(), listener](const asio::error_code& ec) {
            auto self = weak.lock();
            if (ec || !self || listener != self->listener_)
                return;
            self->accept(listener);
        }));
}

void SyncServer::listenerFailed(std::shared_ptr<Listener> listener, const std::error_code& error)
{
    logError("Listener failed: " + error.message());
    asio::error_code ignored;
    listener->acceptor.close(ignored);
    listener->pause.cancel();
    if (listener_ == listener) {
        listener_.reset();
        port_ = 0;
    }
    if (listener->requested != kAnyPort) {
        startOnStrand(portAfter(listener->requested));
        return;
    }
    reportError(tr("The sync service stopped: ") + error.message());
    scheduleRestart();
}

void SyncServer::scheduleRestart()
{
    restart_ = std::make_unique<asio::steady_timer>(strand_, options_.restartDelay);
    restart_->async_wait([weak = weak_from_this()](const asio::error_code& ec) {
        if (ec)
            return;
        if (auto self = weak.lock())
            self->startOnStrand(self->options_.preferredPort);
    });
}

void SyncServer::reportError(std::string text)
{
    postToMain([model = context_.model, text = std::move(text)] {
        if (!model)
            return;
        model->setServerPort(std::nullopt);
        model->setServerError(text);
    });
}

void SyncServer::accepted(asio::ip::tcp::socket socket, asio::io_context& connection)
{
    if (context_.model.isNull()) {
        asio::error_code ignored;
        socket.close(ignored);
        return;
    }
    tuneSocket(socket);
    auto stream = std::make_shared<TcpByteStream>(std::move(socket));
    SessionContext context = context_;
    context.seat = threads_.seat(connection);
    auto session = std::make_shared<SyncSession>(std::make_unique<FramedConnection>(stream), std::move(context));
    for (const auto& oldest : registry_->addUnproven(session, options_.maxUnauthenticated))
        oldest->close();
    asio::co_spawn(
        session->executor(), [session]() { return session->run(); },
        [](std::exception_ptr error) {
            // run() handles its own failures; anything here is a bug worth a line.
            if (!error)
                return;
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                logError(std::string("Session failed: ") + e.what());
            } catch (...) {
                logError("Session failed");
            }
        });
}

} // namespace tavro
