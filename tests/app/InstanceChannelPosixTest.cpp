// The channel's cases that lean on POSIX: descriptors used up, file permissions of the socket,
// a socket address too long, stderr captured through its descriptor.
#include "InstanceFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTemporaryFile>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using apptest::Instances;

namespace {

// Every descriptor the process may still open is taken for the life of the object.
class DescriptorsUsedUp {
public:
    DescriptorsUsedUp()
    {
        getrlimit(RLIMIT_NOFILE, &previous_);
        // A bound on how many it takes.
        rlimit lowered = previous_;
        lowered.rlim_cur = std::min<rlim_t>(previous_.rlim_cur, 4096);
        setrlimit(RLIMIT_NOFILE, &lowered);
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            held_.push_back(fd);
    }
    ~DescriptorsUsedUp()
    {
        for (int fd : held_)
            ::close(fd);
        setrlimit(RLIMIT_NOFILE, &previous_);
    }
    DescriptorsUsedUp(const DescriptorsUsedUp&) = delete;
    DescriptorsUsedUp& operator=(const DescriptorsUsedUp&) = delete;

private:
    rlimit previous_{};
    std::vector<int> held_;
};

// What the process writes to stderr for the life of the object.
class CapturedStderr {
public:
    CapturedStderr()
    {
        file_.open();
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(file_.handle(), STDERR_FILENO);
    }
    ~CapturedStderr()
    {
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    CapturedStderr(const CapturedStderr&) = delete;
    CapturedStderr& operator=(const CapturedStderr&) = delete;

    QString text()
    {
        std::fflush(stderr);
        QFile written(file_.fileName());
        return written.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(written.readAll()) : QString();
    }

private:
    QTemporaryFile file_;
    int saved_ = -1;
};

} // namespace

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

// When accepting fails (no descriptor left), Qt closes the server and removes its socket.
TEST_F(Instances, HolderListensAgainAfterAcceptingFailed)
{
    InstanceChannel first(identifier);
    ASSERT_FALSE(first.isRunning());
    ASSERT_TRUE(first.listen());
    QStringList received;
    QObject::connect(&first, &InstanceChannel::messageReceived, [&](const QString& message) { received << message; });

    // Connected before the descriptors run out, accepted after.
    QLocalSocket early;
    early.connectToServer(first.socketPath());
    ASSERT_TRUE(early.waitForConnected(1000));
    {
        DescriptorsUsedUp exhausted;
        QCoreApplication::processEvents();
    }
    // An accepted connection would wait for its message; a failed accept closes the server and
    // drops it.
    ASSERT_TRUE(early.state() == QLocalSocket::UnconnectedState || early.waitForDisconnected(1000));

    InstanceChannel second(identifier);
    ASSERT_TRUE(second.isRunning());
    EXPECT_TRUE(sendFromElsewhere(second, QStringLiteral("image.qvi"), 5000));
    EXPECT_EQ(received, QStringList{"image.qvi"});
}

namespace {

struct UnusableCase {
    const char* name;
    QString directory; // under the test's runtime directory, where "plain" is a regular file
    bool made;         // the directory is there, so only its socket fails
};

class UnusableChannel : public Instances, public ::testing::WithParamInterface<UnusableCase> {};

} // namespace

TEST_P(UnusableChannel, SaysSoOnceOnStderrAndRunsOnItsOwn)
{
    QFile plain(runtime.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    QString directory = runtime.filePath(GetParam().directory);
    if (GetParam().made) {
        ASSERT_TRUE(QDir().mkpath(directory));
    }

    CapturedStderr captured;
    InstanceChannel channel(identifier, directory);
    EXPECT_FALSE(channel.isRunning());
    EXPECT_FALSE(channel.listen());
    EXPECT_FALSE(channel.listen());
    QString said = captured.text();
    EXPECT_EQ(said.count(QStringLiteral("the single-instance channel cannot be set up")), 1) << said.toStdString();
    EXPECT_TRUE(said.startsWith(identifier + QStringLiteral(": "))) << said.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Directories, UnusableChannel,
    ::testing::Values(UnusableCase{"UnderARegularFile", QStringLiteral("plain/runtime"), false},
                      // Longer than a local socket's address can hold.
                      UnusableCase{"TooLongForASocket", QString(120, QLatin1Char('d')), true}),
    [](const ::testing::TestParamInfo<UnusableCase>& tested) { return std::string(tested.param.name); });
