/*
 * Passes the command line of a later launch to the running process over a local socket. The sender
 * writes one JSON array and disconnects, and that end of the connection marks the end of the
 * request, so no length is sent. The listener checks the peer's user when accepting, then parses
 * the request and emits its paths. Try `handOver` before `listen`, because `listen` removes
 * whatever socket file is at the path.
 */
#include "app/shell/SingleInstance.h"

#include "app/document/Identity.h"
#include "platform/Folders.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>

#include <algorithm>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// Paths arrive as one JSON array of strings; a request larger than this is not one of ours.
constexpr qint64 maximumRequest = 1 << 20;

// A failed credentials query counts as another user, so the connection is refused.
bool sameUser(qintptr descriptor) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
    return credentials.uid == ::getuid();
}

}  // namespace

QString SingleInstance::standardPath() {
    return QString::fromStdString((Folders::runtime() / (std::string(Identity::applicationId) + ".sock")).string());
}

SingleInstance::SingleInstance(QString path, QObject* parent)
    : QObject(parent), path_(std::move(path)), server_(new QLocalServer(this)) {
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

SingleInstance::~SingleInstance() {
    if (server_->isListening()) server_->close();
}

bool SingleInstance::handOver(const QString& path, const QStringList& paths, double seconds) {
    QLocalSocket socket;
    // One deadline covers both waits: if connecting takes 0.5 of 2 seconds, closing may take the
    // remaining 1.5.
    const QDeadlineTimer deadline(qint64(seconds * 1000));
    socket.connectToServer(path);
    if (!socket.waitForConnected(int(deadline.remainingTime()))) return false;
    socket.write(QJsonDocument(QJsonArray::fromStringList(paths)).toJson(QJsonDocument::Compact));
    // Closing flushes the request first; the listener reads it once the connection ends.
    socket.disconnectFromServer();
    // The socket may already have closed, leaving nothing to wait for. The remaining time is kept
    // from going below 0 because -1 would mean waiting without limit.
    if (socket.state() != QLocalSocket::UnconnectedState &&
        !socket.waitForDisconnected(int(std::max<qint64>(deadline.remainingTime(), 0))))
        return false;
    return true;
}

bool SingleInstance::listen() {
    QLocalServer::removeServer(path_);
    // Takes effect when the socket is created, so it must come before `listen`.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    return server_->listen(path_);
}

bool SingleInstance::isListening() const { return server_->isListening(); }

void SingleInstance::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (!sameUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            emit peerRefused();
            continue;
        }
        // Limits what gathers while the sender is still connected, to 1 << 20 = 1,048,576 bytes.
        // `receive` checks the size again because a connection that has already ended never gets
        // this handler.
        connect(socket, &QLocalSocket::readyRead, this, [socket] {
            if (socket->bytesAvailable() > maximumRequest) socket->abort();
        });
        // A quick sender may be gone before this loop reaches it. Its `disconnected` signal would
        // then not come again, so the request is read at once.
        if (socket->state() == QLocalSocket::ConnectedState)
            connect(socket, &QLocalSocket::disconnected, this, [this, socket] { receive(socket); });
        else
            receive(socket);
    }
}

void SingleInstance::receive(QLocalSocket* socket) {
    // Scheduled first so that every return below frees the socket, and deferred because this can
    // run inside the socket's own signal.
    socket->deleteLater();
    const QByteArray request = socket->readAll();
    if (request.size() > maximumRequest) return;
    const QJsonDocument document = QJsonDocument::fromJson(request);
    if (!document.isArray()) return;
    QStringList paths;
    for (const QJsonValue& value : document.array())
        if (value.isString()) paths.append(value.toString());
    emit openRequested(paths);
}
