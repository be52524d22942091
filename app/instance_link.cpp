#include "app/instance_link.h"

#include <QByteArray>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>
#include <cstring>
#include <optional>

#if defined(__linux__)
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace parlova {

namespace {

// One short line each way; anything longer is not Parlova talking.
constexpr qint64 kLongestLine = 16;
// A peer that connects and says nothing is let go after this long.
constexpr int kPeerPatienceMs = 2000;

QByteArray lineFor(InstanceRequest request) {
    return request == InstanceRequest::Toggle ? QByteArrayLiteral("toggle\n")
                                              : QByteArrayLiteral("show\n");
}

// Whether the peer runs as this user. The socket's folder already keeps others out; this holds
// where the folder could not be made private (no runtime folder, Qt's fallback in /tmp).
bool peerIsThisUser(const QLocalSocket& socket) {
#if defined(__linux__)
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer,
                     &size) != 0) {
        return false;
    }
    return peer.uid == ::getuid();
#else
    (void)socket;
    return true;  // the pipe is made for the user alone (UserAccessOption)
#endif
}

}  // namespace

bool AsksForToggle(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i] != nullptr && std::strcmp(argv[i], "--toggle") == 0) {
            return true;
        }
    }
    return false;
}

QString InstanceSocketName() {
#if defined(Q_OS_UNIX)
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty()) {
        return QDir(runtime).filePath(QStringLiteral("parlova.socket"));
    }
#endif
    const QString user = qEnvironmentVariable("USER", qEnvironmentVariable("USERNAME"));
    return QStringLiteral("parlova-") + user;
}

bool HandToRunningInstance(InstanceRequest request, const QString& socketName, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(socketName);
    if (!socket.waitForConnected(timeoutMs)) {
        return false;
    }
    socket.write(lineFor(request));
    if (!socket.waitForBytesWritten(timeoutMs)) {
        return false;
    }
    // The answer says the request was taken; without it this start goes on by itself.
    QByteArray answer;
    while (!answer.contains('\n') && answer.size() < kLongestLine &&
           socket.waitForReadyRead(timeoutMs)) {
        answer += socket.read(kLongestLine - answer.size());
    }
    return answer == "ok\n";
}

InstanceLink::InstanceLink(const QString& socketName,
                           std::function<void(InstanceRequest)> onRequest, QObject* parent)
    : QObject(parent), server_(new QLocalServer(this)), onRequest_(std::move(onRequest)) {
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketName)) {
        // A socket left behind by an instance that crashed: nobody answers on it any more.
        if (server_->serverError() == QAbstractSocket::AddressInUseError &&
            !HandToRunningInstance(InstanceRequest::Show, socketName, 500)) {
            QLocalServer::removeServer(socketName);
            server_->listen(socketName);
        }
    }
    if (!server_->isListening()) {
        problem_ = server_->errorString();
        return;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            takeConnection(socket);
        }
    });
}

bool InstanceLink::Listening() const {
    return server_->isListening();
}

void InstanceLink::takeConnection(QLocalSocket* socket) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!peerIsThisUser(*socket)) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    QTimer::singleShot(kPeerPatienceMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (!socket->canReadLine() && socket->bytesAvailable() < kLongestLine) {
            return;  // the rest of the line is on its way
        }
        const QByteArray line = socket->readLine(kLongestLine + 1);
        std::optional<InstanceRequest> request;
        if (socket->bytesAvailable() > 0) {
            // More than one line: not a later start of Parlova, which says one and waits.
        } else if (line == lineFor(InstanceRequest::Toggle)) {
            request = InstanceRequest::Toggle;
        } else if (line == lineFor(InstanceRequest::Show)) {
            request = InstanceRequest::Show;
        }
        if (!request) {
            socket->abort();
            socket->deleteLater();
            return;
        }
        socket->write("ok\n");
        socket->flush();
        socket->disconnectFromServer();
        // After the answer: a toggle may start a recording, and the other start should not
        // wait for that.
        QTimer::singleShot(0, this, [this, r = *request] { onRequest_(r); });
    });
}

}  // namespace parlova
