#include "ui/SingleInstance.h"

#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace zelu {

namespace {
const QByteArray activateRequest = "activate\n";
constexpr int connectTimeoutMs = 1000;
constexpr int exchangeTimeoutMs = 2000;
}  // namespace

SingleInstance::SingleInstance(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::notifyRunningInstance() {
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(connectTimeoutMs)) return false;
    socket.write(activateRequest);
    socket.waitForBytesWritten(exchangeTimeoutMs);
    // The running copy closes the connection once it has read the request.
    socket.waitForDisconnected(exchangeTimeoutMs);
    return true;
}

bool SingleInstance::listen() {
    server_ = new QLocalServer(this);
    // Only this user may connect.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name_)) {
        // A copy that crashed leaves its socket file behind; nobody answered on it
        // (notifyRunningInstance came first), so it can be taken over.
        QLocalServer::removeServer(name_);
        if (!server_->listen(name_)) return false;
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::readRequest);
    return true;
}

void SingleInstance::readRequest() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // Anything beyond the one request is ignored; the other side only knocks.
            const QByteArray request = socket->readLine(activateRequest.size() + 1);
            socket->disconnectFromServer();
            if (request == activateRequest) emit activationRequested();
        });
    }
}

QString singleInstanceName() {
    // One copy per user and settings folder: a run with settings of its own (the demo, a
    // test) does not meet the user's everyday copy. Hashed so no folder name shows.
    const QString settings = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QByteArray seed = QByteArray::number(static_cast<qulonglong>(getuid())) + '|' + settings.toUtf8();
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(seed, QCryptographicHash::Sha256).toHex().left(16));
    const QString socketName = QStringLiteral("zelu-desktop-") + digest;
    // The per-user runtime folder is closed to other users, so nobody else can take the
    // name first; without one, Qt's default folder is used.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty() && QDir(runtime).exists()) return runtime + QLatin1Char('/') + socketName;
    return socketName;
}

}  // namespace zelu
