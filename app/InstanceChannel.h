#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLocalSocket;
class QTimer;

// How the instances of one identifier find each other: a lock file says which process holds the
// identifier, a local socket beside it carries a later instance's message to that process. Both
// live in the user's own runtime directory and the socket admits only its owner, so no other
// account can reach it.
class InstanceChannel : public QObject {
    Q_OBJECT

public:
    // How long the holder waits for a connected instance to deliver its message.
    static constexpr int receiveTimeoutMs = 5000;
    // Messages are an argument of a command line; anything longer is not one of ours.
    static constexpr quint32 maxMessageBytes = 64 * 1024;
    // How often the holder makes sure it still listens. A later instance keeps trying to connect
    // for its whole time-out, so a listener back within this period still hears it.
    static constexpr int listenCheckMs = 1000;

    // The channel in the user's runtime directory.
    explicit InstanceChannel(const QString& identifier, QObject* parent = nullptr);
    // The channel in `directory`; none when it is empty.
    InstanceChannel(const QString& identifier, const QString& directory, QObject* parent = nullptr);
    ~InstanceChannel() override;

    // True when another process holds the identifier. A process that finds none takes it for its
    // own life; the answer does not change afterwards. Where no lock can be made the answer is
    // false, and stderr says so.
    bool isRunning();
    // Delivers `message` to the holder; true once the holder has acknowledged it. The whole
    // exchange, connecting included, gives up after `timeoutMs`.
    bool sendMessage(const QString& message, int timeoutMs);
    // Starts answering later instances, and keeps doing so; only the holder does. False when this
    // process does not hold the identifier, and, said on stderr, when the socket cannot be made.
    bool listen();

    QString socketPath() const { return socketPath_; }
    QString lockPath() const { return lockPath_; }

signals:
    void messageReceived(const QString& message);

private:
    void accept();
    void serve(QLocalSocket* socket);
    bool listenOnSocket();
    // True when the lock names a process that cannot be its holder.
    bool holderIsGone() const;
    void keepListening();
    // Said once, whichever step fails first: later starts will not find this one.
    void reportUnusable(const QString& reason);

    QString identifier_;
    QString base_; // the channel's files, but for their suffix
    QString socketPath_;
    QString lockPath_;
    QLockFile lock_;
    std::unique_ptr<QLocalServer> server_;
    QTimer* listenCheck_ = nullptr;
    bool decided_ = false;
    bool running_ = false;
    bool unusableReported_ = false;
};
