/*
 * Settles which process is first by a lock file, then carries one request and one reply between
 * processes over a local socket. claim() comes before anything else: it either keeps lock_ and
 * server_ as long as the object lives, or drops the lock and acts as a client for a single
 * exchange. In the first instance, connections arrive through the event loop in answer(), which
 * runs the callback set by setShowPanel and replies "not shown" while none is set.
 */
#include "SingleInstance.h"

#include "state/Log.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace tavro {
namespace {

// The newline ends a message, so either side can tell a whole one from a part.
const QByteArray kShow = "show\n";
const QByteArray kShown = "shown\n";
const QByteArray kNotShown = "not shown\n";

} // namespace

SingleInstance::SingleInstance(QString folder, QObject* parent) : QObject(parent), folder_(std::move(folder)) {}

SingleInstance::~SingleInstance()
{
    if (server_)
        server_->close();
}

QString SingleInstance::defaultFolder()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QDir::tempPath() : runtime;
}

QString SingleInstance::socketPath() const { return QDir(folder_).filePath(QStringLiteral("tavro.socket")); }

SingleInstance::Claim SingleInstance::claim(std::chrono::milliseconds patience)
{
    QDir().mkpath(folder_);
    lock_ = std::make_unique<QLockFile>(QDir(folder_).filePath(QStringLiteral("tavro.lock")));
    // Only a lock whose process is gone is stale, however old it is.
    lock_->setStaleLockTime(0);
    // One try without waiting: a running first instance keeps its lock until it ends.
    if (!lock_->tryLock(0)) {
        lock_.reset();
        return askFirstToShow(patience) ? Claim::forwarded : Claim::unreachable;
    }
    // A socket left by an instance that died is ours to replace: we hold the lock.
    QLocalServer::removeServer(socketPath());
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // A failure here is only logged, since the lock alone decides who is first; later launches
    // then end up with unreachable.
    if (!server_->listen(socketPath()))
        logError("Can't listen for later launches: " + server_->errorString().toStdString());
    connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::answer);
    return Claim::first;
}

bool SingleInstance::askFirstToShow(std::chrono::milliseconds patience)
{
    const QDeadlineTimer deadline(patience);
    // The first instance may still be starting up and not yet listening.
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        // At least 1 ms, as the deadline can pass between the loop's test and this call.
        if (socket.waitForConnected(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1)))) {
            socket.write(kShow);
            socket.flush();
            QByteArray reply;
            while (!reply.endsWith('\n') && !deadline.hasExpired()
                   && socket.waitForReadyRead(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1))))
                reply += socket.readAll();
            return reply == kShown;
        }
        // Connecting to a missing socket fails at once; the pause keeps the loop from spinning.
        QThread::msleep(50);
    }
    return false;
}

void SingleInstance::answer()
{
    // One signal can stand for several waiting connections.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // Anything but the one request gets no answer.
            if (!socket->canReadLine())
                return;
            if (socket->readLine(64) != kShow) {
                socket->disconnectFromServer();
                return;
            }
            const bool shown = showPanel_ && showPanel_();
            socket->write(shown ? kShown : kNotShown);
            socket->flush();
            socket->disconnectFromServer();
        });
    }
}

} // namespace tavro
