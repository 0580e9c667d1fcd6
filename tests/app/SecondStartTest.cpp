// The program itself, started twice: the second start hands over and ends with status 0; a holder
// that is gone never keeps a later start out, and one that does not answer is given up on.
#include "app/InstanceChannel.h"
#include "app/Startup.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int startBoundMs = 30000;
// How long a second start waits for a holder's answer.
constexpr int forwardMs = 5000;

class SecondStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runtime.isValid());
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The program's channel and this process's view of it are in one place: the runtime
        // directory where the system has one, the user's own folder on Windows.
        previousRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }

    void TearDown() override
    {
        for (QProcess* process : {&first, &second}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(startBoundMs);
            }
        }
        // A holder killed here leaves its lock; the next case must not find it.
        QFile::remove(InstanceChannel(updaterIdentifier).lockPath());
        qputenv("XDG_RUNTIME_DIR", previousRuntime);
    }

    void start(QProcess& process, const QStringList& arguments)
    {
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(QV_UPDATER_PROGRAM), arguments);
        ASSERT_TRUE(process.waitForStarted(startBoundMs));
    }

    // A running instance answers once its socket (its pipe, on Windows) takes connections.
    static bool listening()
    {
        QLocalSocket socket;
        socket.connectToServer(InstanceChannel(updaterIdentifier).socketPath());
        return socket.waitForConnected(100);
    }

    // `holder` is the instance a later start finds: that start hands over and ends with 0.
    void expectHandedOverTo(QProcess& holder)
    {
        QProcess later;
        start(later, {QStringLiteral("firmware.qvi")});
        ASSERT_TRUE(later.waitForFinished(startBoundMs));
        EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(later.exitCode(), 0);
        EXPECT_EQ(holder.state(), QProcess::Running);
    }

    QTemporaryDir runtime;
    QByteArray previousRuntime;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QProcess first;
    QProcess second;
};

} // namespace

TEST_F(SecondStart, HandsOverAndEndsWithStatusZeroWhileTheFirstRuns)
{
    start(first, {});
    ASSERT_TRUE(QTest::qWaitFor([] { return listening(); }, startBoundMs));

    for (const QStringList& arguments : {QStringList{QStringLiteral("firmware.qvi")}, QStringList{}}) {
        QProcess later;
        start(later, arguments);
        ASSERT_TRUE(later.waitForFinished(startBoundMs));
        EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(later.exitCode(), 0);
    }
    EXPECT_EQ(first.state(), QProcess::Running);
}

// Killed without a chance to let go, the holder leaves its lock behind, and the system may give
// its number to the next start.
TEST_F(SecondStart, AHolderKilledHardDoesNotKeepTheNextStartOut)
{
    start(first, {});
    ASSERT_TRUE(QTest::qWaitFor([] { return listening(); }, startBoundMs));
    first.kill();
    ASSERT_TRUE(first.waitForFinished(startBoundMs));
    ASSERT_TRUE(QFile::exists(InstanceChannel(updaterIdentifier).lockPath())) << "the killed holder left no lock";

    start(second, {});
    EXPECT_TRUE(QTest::qWaitFor([this] { return listening() || second.state() == QProcess::NotRunning; }, startBoundMs));
    ASSERT_EQ(second.state(), QProcess::Running) << "the start after a killed holder ended instead of opening its window";
    ASSERT_TRUE(listening());
    expectHandedOverTo(second);
}

TEST_F(SecondStart, AHolderThatDoesNotAnswerIsGivenUpOnAfterItsBound)
{
    // This process holds the identifier and never listens.
    InstanceChannel silent(updaterIdentifier);
    ASSERT_FALSE(silent.isRunning());

    QElapsedTimer waited;
    waited.start();
    start(second, {QStringLiteral("firmware.qvi")});
    ASSERT_TRUE(second.waitForFinished(startBoundMs));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_GE(waited.elapsed(), forwardMs - 500) << "the second start gave up before its bound";
}

// The window's capture, named by QV_CAPTURE: made by the start that opens the window, its section
// header naming the program and its version; a second start, which only hands over, leaves the
// first one's file as it is.
TEST_F(SecondStart, TheWindowsCaptureIsMadeByTheStartThatOpensTheWindow)
{
    const QString capture = runtime.path() + QStringLiteral("/window.pcapng");
    environment.insert(QStringLiteral("QV_CAPTURE"), capture);
    start(first, {});
    ASSERT_TRUE(QTest::qWaitFor([] { return listening(); }, startBoundMs));
    auto header = [&] {
        QFile file(capture);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // The start makes its capture just after it begins to listen: a moment later, maybe.
    QByteArray made;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (made = header()).size() >= 28; }, startBoundMs))
        << "no capture header: " << made.size() << " bytes";
    EXPECT_EQ(made.left(4), QByteArray("\x0A\x0D\x0D\x0A", 4)) << "not a pcapng section header";
    EXPECT_TRUE(made.contains("quorvex-update " QV_VERSION_TEXT)) << made.toStdString();

    // What the first start goes on to record stands for what it has recorded so far.
    {
        QFile file(capture);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("recorded");
    }
    expectHandedOverTo(first);
    EXPECT_EQ(header(), made + "recorded") << "the second start emptied the first one's capture";
}
