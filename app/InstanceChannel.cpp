#include "app/InstanceChannel.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <algorithm>

namespace {

constexpr char acknowledgement = 'A';
constexpr int lengthBytes = 4;
// While the holder has its lock but does not listen yet, a later instance tries again this often.
constexpr int connectRetryMs = 50;

// The identifier is free text; the files are named after a digest of it. Empty when the user
// has no private runtime directory.
QString channelBase(const QString& identifier)
{
    QString directory = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (directory.isEmpty())
        return {};
    QByteArray digest = QCryptographicHash::hash(identifier.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return QDir(directory).filePath(QStringLiteral("quorvex-instance-") + QString::fromLatin1(digest));
}

int remainingMs(const QDeadlineTimer& deadline) { return static_cast<int>(deadline.remainingTime()); }

} // namespace

InstanceChannel::InstanceChannel(const QString& identifier, QObject* parent)
    : QObject(parent), base_(channelBase(identifier)),
      socketPath_(base_.isEmpty() ? QString() : base_ + QStringLiteral(".socket")),
      lockPath_(base_.isEmpty() ? QString() : base_ + QStringLiteral(".lock")), lock_(lockPath_)
{
    // A holder runs for hours: only a holder that is gone makes its lock stale, never its age.
    lock_.setStaleLockTime(0);
}

InstanceChannel::~InstanceChannel()
{
    if (server_)
        server_->close();
}

bool InstanceChannel::isRunning()
{
    if (!decided_) {
        decided_ = true;
        // Where no lock can be made at all, run alone rather than refuse to start.
        running_ = !base_.isEmpty() && !lock_.tryLock(0) && lock_.error() == QLockFile::LockFailedError;
    }
    return running_;
}

bool InstanceChannel::sendMessage(const QString& message, int timeoutMs)
{
    if (socketPath_.isEmpty())
        return false;
    QDeadlineTimer deadline(std::max(timeoutMs, 0));
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(socketPath_);
        if (socket.waitForConnected(remainingMs(deadline)))
            break;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(static_cast<unsigned long>(std::min(connectRetryMs, remainingMs(deadline))));
        if (deadline.hasExpired())
            return false;
    }

    QByteArray payload = message.toUtf8();
    QByteArray frame(lengthBytes, '\0');
    qToBigEndian(static_cast<quint32>(payload.size()), frame.data());
    frame += payload;
    socket.write(frame);
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(remainingMs(deadline)))
            return false;
    while (socket.bytesAvailable() < 1)
        if (!socket.waitForReadyRead(remainingMs(deadline)))
            return false;
    char answer = 0;
    return socket.getChar(&answer) && answer == acknowledgement;
}

bool InstanceChannel::listen()
{
    if (server_)
        return true;
    if (socketPath_.isEmpty())
        return false;
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock, so a socket file left here belongs to a holder that is gone.
    QLocalServer::removeServer(socketPath_);
    if (!server->listen(socketPath_))
        return false;
    connect(server.get(), &QLocalServer::newConnection, this, &InstanceChannel::accept);
    server_ = std::move(server);
    return true;
}

void InstanceChannel::accept()
{
    while (QLocalSocket* socket = server_->nextPendingConnection())
        serve(socket);
}

void InstanceChannel::serve(QLocalSocket* socket)
{
    // An instance that connects and then says nothing is dropped after a while.
    auto drop = [socket] {
        socket->abort();
        socket->deleteLater();
    };
    auto* deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, socket, drop);
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, drop] {
        if (socket->bytesAvailable() < lengthBytes)
            return;
        QByteArray header = socket->peek(lengthBytes);
        quint32 length = qFromBigEndian<quint32>(header.constData());
        if (length > maxMessageBytes) {
            drop();
            return;
        }
        if (socket->bytesAvailable() < lengthBytes + static_cast<qint64>(length))
            return;
        socket->read(lengthBytes);
        QString message = QString::fromUtf8(socket->read(length));
        socket->write(&acknowledgement, 1);
        socket->flush();
        socket->disconnectFromServer();
        emit messageReceived(message);
    });
    deadline->start(receiveTimeoutMs);
}
