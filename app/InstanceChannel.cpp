#include "app/InstanceChannel.h"

#include "platform/ForegroundHandOver.h"
#include "platform/ProcessStart.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSet>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cstdio>

namespace {

constexpr char acknowledgement = 'A';
constexpr int lengthBytes = 4;
// While the holder has its lock but does not listen yet, a later instance tries again this often.
constexpr int connectRetryMs = 50;

// The identifier is free text; the files are named after a digest of it. Empty without a
// directory.
QString channelBase(const QString& directory, const QString& identifier)
{
    if (directory.isEmpty())
        return {};
    QByteArray digest = QCryptographicHash::hash(identifier.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return QDir(directory).filePath(QStringLiteral("quorvex-instance-") + QString::fromLatin1(digest));
}

int remainingMs(const QDeadlineTimer& deadline) { return static_cast<int>(deadline.remainingTime()); }

// A holder writes its lock right after it starts; a process that started this much later than the
// lock was written is another one under a number given out again. The margin covers file systems
// that keep modification times in whole seconds or two.
constexpr qint64 startAfterLockMarginMs = 2000;

// The host name the lock file records, as it records it.
QString lockHostName()
{
#ifdef Q_OS_WIN
    return qEnvironmentVariable("COMPUTERNAME");
#else
    return QSysInfo::machineHostName();
#endif
}

// The locks this process holds, by path: a lock that names this process is held only if it is
// one of them.
QSet<QString>& locksHeldHere()
{
    static QSet<QString> held;
    return held;
}

} // namespace

InstanceChannel::InstanceChannel(const QString& identifier, QObject* parent)
    : InstanceChannel(identifier, QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation), parent)
{
}

InstanceChannel::InstanceChannel(const QString& identifier, const QString& directory, QObject* parent)
    : QObject(parent), identifier_(identifier), base_(channelBase(directory, identifier)),
      socketPath_(base_.isEmpty() ? QString() : base_ + QStringLiteral(".socket")),
      lockPath_(base_.isEmpty() ? QString() : base_ + QStringLiteral(".lock")), lock_(lockPath_)
{
    // A holder runs for hours: only a holder that is gone makes its lock stale, never its age.
    lock_.setStaleLockTime(0);
}

InstanceChannel::~InstanceChannel()
{
    if (lock_.isLocked())
        locksHeldHere().remove(lockPath_);
    if (server_)
        server_->close();
}

bool InstanceChannel::isRunning()
{
    if (!decided_) {
        decided_ = true;
        // Where no lock can be made at all, run alone rather than refuse to start.
        if (base_.isEmpty()) {
            reportUnusable(QStringLiteral("no private runtime directory"));
        } else if (!lock_.tryLock(0)) {
            running_ = lock_.error() == QLockFile::LockFailedError;
            if (running_ && holderIsGone()) {
                // Decided again under a lock of its own, as the lock file does for its own
                // check: another start may have removed it and taken the identifier meanwhile,
                // and that start's lock is not stale.
                QLockFile removal(lockPath_ + QStringLiteral(".rmlock"));
                if (removal.tryLock(0) && holderIsGone())
                    lock_.removeStaleLockFile();
                running_ = !lock_.tryLock(0) && lock_.error() == QLockFile::LockFailedError;
            }
            if (!running_ && !lock_.isLocked())
                reportUnusable(QStringLiteral("cannot make %1").arg(lockPath_));
        }
        if (lock_.isLocked())
            locksHeldHere().insert(lockPath_);
    }
    return running_;
}

bool InstanceChannel::holderIsGone() const
{
    // The lock's own check asks whether a process of the holder's name runs under the holder's
    // number. A number handed out again can name a process of the same name, this very one among
    // them (a killed holder's number is often the next start's under wine): neither is the holder.
    qint64 pid = 0;
    QString host, application;
    if (!lock_.getLockInfo(&pid, &host, &application))
        return false;
    // A holder on another machine sharing this folder is not for us to judge.
    if (!host.isEmpty() && host != lockHostName())
        return false;
    if (pid == QCoreApplication::applicationPid())
        return !locksHeldHere().contains(lockPath_);
    const QDateTime written = QFileInfo(lockPath_).lastModified();
    const std::optional<std::int64_t> started = platform::processStartMs(pid);
    return written.isValid() && started && *started > written.toMSecsSinceEpoch() + startAfterLockMarginMs;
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

    // The holder raises its window on the message; the system lets it only with this start's leave.
    qint64 holder = 0;
    QString host, application;
    if (lock_.getLockInfo(&holder, &host, &application))
        platform::allowForegroundFor(holder);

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
    // Only the holder listens, so a socket file in the way is its own or a gone holder's. Where no
    // lock could be made, isRunning() has said so.
    if (isRunning() || !lock_.isLocked())
        return false;
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_.get(), &QLocalServer::newConnection, this, &InstanceChannel::accept);
    if (!listenOnSocket()) {
        reportUnusable(QStringLiteral("cannot listen on %1: %2").arg(socketPath_, server_->errorString()));
        server_.reset();
        return false;
    }
    // When accepting a connection fails (the process is out of descriptors, say), Qt closes the
    // server and removes its socket without a word.
    listenCheck_ = new QTimer(this);
    connect(listenCheck_, &QTimer::timeout, this, &InstanceChannel::keepListening);
    listenCheck_->start(listenCheckMs);
    return true;
}

bool InstanceChannel::listenOnSocket()
{
    QLocalServer::removeServer(socketPath_);
    return server_->listen(socketPath_);
}

void InstanceChannel::keepListening()
{
    // Failing again is no news: descriptors may still be short, and the next check tries again.
    if (!server_->isListening())
        listenOnSocket();
}

void InstanceChannel::reportUnusable(const QString& reason)
{
    if (unusableReported_)
        return;
    unusableReported_ = true;
    QByteArray line = (identifier_ + QStringLiteral(": the single-instance channel cannot be set up (") + reason +
                       QStringLiteral("); a later start will not reach this one\n"))
                          .toLocal8Bit();
    std::fputs(line.constData(), stderr);
    std::fflush(stderr);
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
