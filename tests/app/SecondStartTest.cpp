// The program itself, started twice: the second start hands over and ends with status 0.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int startBoundMs = 30000;

class SecondStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runtime.isValid());
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }

    void TearDown() override
    {
        if (first.state() != QProcess::NotRunning) {
            first.kill();
            first.waitForFinished(startBoundMs);
        }
    }

    void start(QProcess& process, const QStringList& arguments)
    {
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(QV_UPDATER_PROGRAM), arguments);
        ASSERT_TRUE(process.waitForStarted(startBoundMs));
    }

    // The running instance answers once its socket is there.
    bool listening() const
    {
        QDir directory(runtime.path());
        return !directory.entryList({QStringLiteral("quorvex-instance-*.socket")}, QDir::System).isEmpty();
    }

    QTemporaryDir runtime;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QProcess first;
};

} // namespace

TEST_F(SecondStart, HandsOverAndEndsWithStatusZeroWhileTheFirstRuns)
{
    start(first, {});
    ASSERT_TRUE(QTest::qWaitFor([this] { return listening(); }, startBoundMs));

    for (const QStringList& arguments : {QStringList{QStringLiteral("firmware.qvi")}, QStringList{}}) {
        QProcess second;
        start(second, arguments);
        ASSERT_TRUE(second.waitForFinished(startBoundMs));
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0);
    }
    EXPECT_EQ(first.state(), QProcess::Running);
}
