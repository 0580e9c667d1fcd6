#include "app/InstanceChannel.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <atomic>
#include <thread>

namespace {

// Each test has its own runtime directory and identifier, so no other run can answer it.
class Instances : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runtime.isValid());
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        previousRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    }
    void TearDown() override { qputenv("XDG_RUNTIME_DIR", previousRuntime); }

    // Sends from another thread, as another process would, while this one serves.
    bool sendFromElsewhere(InstanceChannel& sender, const QString& message, int timeoutMs)
    {
        std::atomic<bool> done{false};
        bool delivered = false;
        std::thread client([&] {
            delivered = sender.sendMessage(message, timeoutMs);
            done = true;
        });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        client.join();
        return delivered;
    }

    QTemporaryDir runtime;
    QByteArray previousRuntime;
    QString identifier = QStringLiteral("Quorvex Update test ") + QUuid::createUuid().toString();
};

} // namespace

TEST_F(Instances, FirstHoldsTheIdentifierAndLaterOnesSeeItRunning)
{
    InstanceChannel first(identifier);
    EXPECT_FALSE(first.isRunning());
    InstanceChannel second(identifier);
    EXPECT_TRUE(second.isRunning());
    InstanceChannel other(identifier + "x");
    EXPECT_FALSE(other.isRunning());
}

TEST_F(Instances, HolderGoneFreesTheIdentifier)
{
    {
        InstanceChannel first(identifier);
        ASSERT_FALSE(first.isRunning());
    }
    InstanceChannel next(identifier);
    EXPECT_FALSE(next.isRunning());
}

TEST_F(Instances, HolderRunningForHoursStillHoldsIt)
{
    InstanceChannel first(identifier);
    ASSERT_FALSE(first.isRunning());
    QFile lock(first.lockPath());
    ASSERT_TRUE(lock.open(QIODevice::ReadWrite));
    ASSERT_TRUE(lock.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-5 * 3600), QFileDevice::FileModificationTime));
    lock.close();

    InstanceChannel second(identifier);
    EXPECT_TRUE(second.isRunning());
}

TEST_F(Instances, MessageReachesTheHolder)
{
    InstanceChannel first(identifier);
    ASSERT_FALSE(first.isRunning());
    ASSERT_TRUE(first.listen());
    QStringList received;
    QObject::connect(&first, &InstanceChannel::messageReceived, [&](const QString& message) { received << message; });

    InstanceChannel second(identifier);
    ASSERT_TRUE(second.isRunning());
    EXPECT_TRUE(sendFromElsewhere(second, QStringLiteral("image.qvi"), 5000));
    EXPECT_TRUE(sendFromElsewhere(second, QString(), 5000));
    EXPECT_EQ(received, (QStringList{"image.qvi", ""}));
}

TEST_F(Instances, SocketAdmitsOnlyItsOwner)
{
    InstanceChannel first(identifier);
    ASSERT_FALSE(first.isRunning());
    ASSERT_TRUE(first.listen());
    QFileInfo socket(first.socketPath());
    ASSERT_TRUE(socket.exists());
    EXPECT_TRUE(socket.absolutePath().startsWith(QFileInfo(runtime.path()).absoluteFilePath()));
    QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                      QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(socket.permissions() & others, QFileDevice::Permissions());
}

TEST_F(Instances, HolderThatDoesNotAnswerIsGivenUpOn)
{
    InstanceChannel first(identifier);
    ASSERT_FALSE(first.isRunning());
    InstanceChannel second(identifier);
    ASSERT_TRUE(second.isRunning());
    EXPECT_FALSE(second.sendMessage(QStringLiteral("x"), 200));
}

TEST_F(Instances, OversizedMessageIsDropped)
{
    InstanceChannel first(identifier);
    ASSERT_FALSE(first.isRunning());
    ASSERT_TRUE(first.listen());
    bool received = false;
    QObject::connect(&first, &InstanceChannel::messageReceived, [&](const QString&) { received = true; });

    InstanceChannel second(identifier);
    ASSERT_TRUE(second.isRunning());
    QString huge(static_cast<qsizetype>(InstanceChannel::maxMessageBytes) + 1, QLatin1Char('a'));
    EXPECT_FALSE(sendFromElsewhere(second, huge, 5000));
    EXPECT_FALSE(received);
}
