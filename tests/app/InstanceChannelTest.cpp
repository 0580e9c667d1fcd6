#include "InstanceFixture.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>

using apptest::Instances;

namespace {

// A lock file as the lock writes it (number, program name, host) naming `pid`, written at `when`.
void writeLock(const QString& path, qint64 pid, const QString& program, const QDateTime& when)
{
    QFile lock(path);
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
#ifdef Q_OS_WIN
    const QString host = qEnvironmentVariable("COMPUTERNAME");
#else
    const QString host = QSysInfo::machineHostName();
#endif
    lock.write(QString::number(pid).toUtf8() + '\n' + program.toUtf8() + '\n' + host.toUtf8() + '\n');
    // Some systems stamp a written file when it is closed: the time is set afterwards.
    lock.close();
    ASSERT_TRUE(lock.open(QIODevice::ReadWrite));
    ASSERT_TRUE(lock.setFileTime(when, QFileDevice::FileModificationTime));
}

QString thisProgramName()
{
    // The lock records the program's name as the system reports it for a process number.
    QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
#ifdef Q_OS_WIN
    name.chop(4);
#endif
    return name;
}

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
#ifdef Q_OS_WIN
    GTEST_SKIP() << "a held lock file is open for the holder alone: its time cannot be set";
#endif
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
    // Listening would take the holder's socket from it.
    EXPECT_FALSE(second.listen());
    EXPECT_TRUE(sendFromElsewhere(second, QStringLiteral("image.qvi"), 5000));
    EXPECT_TRUE(sendFromElsewhere(second, QString(), 5000));
    EXPECT_EQ(received, (QStringList{"image.qvi", ""}));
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


// A holder killed hard leaves its lock behind, and its number may be handed out again: to the
// next start of the same program (as wine does), or to another copy of it that started later.
TEST_F(Instances, LockOfAHolderWhoseNumberIsNowAnotherProcessIsStale)
{
    InstanceChannel probe(identifier);
    const QString path = probe.lockPath();

    // This process's own number, in a lock it does not hold.
    writeLock(path, QCoreApplication::applicationPid(), thisProgramName(), QDateTime::currentDateTimeUtc());
    {
        InstanceChannel next(identifier);
        EXPECT_FALSE(next.isRunning()) << "a lock naming this process was taken for a running holder";
        InstanceChannel after(identifier);
        EXPECT_TRUE(after.isRunning()) << "the start that took over the lock does not hold it";
    }

    // A process of the lock's program name under the lock's number, started an hour after it was
    // written. The shell's line reader sits waiting for its input.
#ifdef Q_OS_WIN
    const QString reader = QStringLiteral("cmd");
#else
    const QString reader = QStringLiteral("cat");
#endif
    QProcess later;
    later.start(reader, {});
    ASSERT_TRUE(later.waitForStarted(10000));
    writeLock(path, later.processId(), reader, QDateTime::currentDateTimeUtc().addSecs(-3600));
    InstanceChannel next(identifier);
    EXPECT_FALSE(next.isRunning()) << "a process that started after the lock was written was taken for its holder";
    later.kill();
    later.waitForFinished(10000);
}
