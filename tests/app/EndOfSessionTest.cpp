// The end of the user's session while the program installs: the signals a closed terminal, a
// logout or kill send, and the lock that asks the system not to shut down or sleep meanwhile.
// The program is the updater as users run it (InstallingProgram.cpp), in a process of its own.
#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Bounds each single wait on the program (start, a line, its end), not the run as a whole.
constexpr int runBoundMs = 60000;
constexpr int answerBoundMs = 10000;

// Compared with startsWith(), so these must match the beginning of the program's output word for
// word.
const QString erasing = QStringLiteral("phase Erasing memory, do not remove Quorvex");
const QString verifying = QStringLiteral("phase Verifying firmware");

// One run of the program, its lines read as they come.
class ProgramRun {
public:
    // Only standard output is collected as lines; standard error goes straight through to the
    // test's own, where it cannot be mistaken for a phase line.
    explicit ProgramRun(const QProcessEnvironment& environment)
    {
        process_.setProcessEnvironment(environment);
        process_.setReadChannel(QProcess::StandardOutput);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }

    ~ProgramRun()
    {
        // A failed ASSERT leaves the test with the program still running; it is killed and waited
        // for here, so that no run outlives its test.
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(runBoundMs);
        }
    }

    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    ::testing::AssertionResult start(const QStringList& arguments)
    {
        process_.start(QStringLiteral(QV_INSTALLING_PROGRAM), arguments);
        if (!process_.waitForStarted(runBoundMs))
            return ::testing::AssertionFailure() << "the program did not start";
        return ::testing::AssertionSuccess();
    }

    // Until a line that begins with `prefix` has come; false when the program ended first.
    ::testing::AssertionResult waitForLine(const QString& prefix)
    {
        // qWaitFor() keeps the event loop turning, which is what brings the output in. The
        // predicate looks through all lines so far, so a line that came before the call counts
        // too. It also holds once the program has ended, so `seen` alone does not mean that the
        // line came.
        bool seen = QTest::qWaitFor(
            [&] {
                readLines();
                return lineStartingWith(prefix).has_value() || process_.state() == QProcess::NotRunning;
            },
            runBoundMs);
        readLines();
        if (seen && lineStartingWith(prefix))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "no line \"" << prefix.toStdString() << "\" came; " << *this;
    }

    // The first match wins, and a prefix may match more than one kind of line: "ended" finds both
    // "ended" and "ended with Verify failed : crc check mismatch".
    std::optional<QString> lineStartingWith(const QString& prefix) const
    {
        for (const QString& line : lines_)
            if (line.startsWith(prefix))
                return line;
        return std::nullopt;
    }

    // Call it only while the program runs: processId() is 0 otherwise, and kill() with 0 signals
    // the caller's whole process group.
    void signal(int number) const { ::kill(static_cast<pid_t>(process_.processId()), number); }

    bool running() const { return process_.state() == QProcess::Running; }

    // Ended by itself, with status 0, and not by a signal.
    ::testing::AssertionResult endsWithStatusZero()
    {
        bool ended = process_.waitForFinished(runBoundMs);
        // Takes in what the program wrote up to its end, so the failure messages here and a later
        // lastLine() see the complete output.
        readLines();
        if (!ended)
            return ::testing::AssertionFailure() << "still running; " << *this;
        // Checked before the exit code, which has a meaning only after a normal exit. A program
        // that left SIGTERM to its default action would be caught here.
        if (process_.exitStatus() != QProcess::NormalExit)
            return ::testing::AssertionFailure() << "ended by a signal; " << *this;
        if (process_.exitCode() != 0)
            return ::testing::AssertionFailure() << "ended with status " << process_.exitCode() << "; " << *this;
        return ::testing::AssertionSuccess();
    }

    const QStringList& lines() const { return lines_; }
    // A std::string, so that EXPECT_EQ can compare it with a literal and print it; empty when no
    // line came.
    std::string lastLine() const { return lines_.isEmpty() ? std::string() : lines_.back().toStdString(); }

    friend std::ostream& operator<<(std::ostream& out, const ProgramRun& run)
    {
        return out << "its lines: [" << run.lines_.join(QStringLiteral(" | ")).toStdString() << "]";
    }

private:
    // Takes whole lines only: a line still being written stays in the process's buffer until its
    // newline arrives, and a later call picks it up.
    void readLines()
    {
        while (process_.canReadLine())
            lines_.append(QString::fromUtf8(process_.readLine()).trimmed());
    }

    QProcess process_;
    QStringList lines_;
};

// Gives each test a runtime directory of its own and the environment its program starts in.
// Nothing is changed in the test process's own environment.
class EndOfSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runtime.isValid());
        // The XDG rules want this directory open to its owner alone, mode 0700.
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        // A system bus that is not there: the program must install without one.
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + runtime.filePath(QStringLiteral("no-bus")));
    }

    QTemporaryDir runtime;
    // ProgramRun takes a copy when it is constructed, so changes have to be made before that.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
};

struct SignalCase {
    const char* name;
    int number;
    // A system bus that takes the connection and never says a word, instead of none at all.
    bool hungBus;

    // Without this, googletest would print the parameter as raw bytes.
    friend void PrintTo(const SignalCase& tested, std::ostream* out) { *out << tested.name; }
};

class EndSignal : public EndOfSession, public ::testing::WithParamInterface<SignalCase> {};

} // namespace

TEST_P(EndSignal, AtTheEraseWaitsForTheVerifiedImageThenEndsTheProgram)
{
    // Declared before the run, so it is destroyed after it and the socket stays there for as long
    // as the program lives.
    QLocalServer hungBus;
    if (GetParam().hungBus) {
        ASSERT_TRUE(hungBus.listen(runtime.filePath(QStringLiteral("hung-bus"))));
        // Replaces the address of the missing bus that SetUp() put in.
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=") + hungBus.fullServerName());
    }
    ProgramRun run(environment);
    ASSERT_TRUE(run.start({}));
    ASSERT_TRUE(run.waitForLine(erasing));
    // The erase has begun but the new image is not in yet, so ending now would leave the probe
    // without working firmware.
    run.signal(GetParam().number);

    EXPECT_TRUE(run.endsWithStatusZero());
    EXPECT_TRUE(run.lineStartingWith(verifying)) << run;
    // Without an error, although there was no system bus to take a lock on, or one that hung.
    EXPECT_TRUE(run.lines().contains(QStringLiteral("ended"))) << run;
    // The check above wants a line that is exactly "ended", so an "ended with ..." line would fail
    // it. This one shows that the image was in place when the program closed.
    EXPECT_EQ(run.lastLine(), "image verified") << run;
}

INSTANTIATE_TEST_SUITE_P(Signals, EndSignal,
                         ::testing::Values(SignalCase{"Terminate", SIGTERM, false},
                                           SignalCase{"HangUpWithAHungBus", SIGHUP, true},
                                           SignalCase{"Interrupt", SIGINT, false}),
                         [](const ::testing::TestParamInfo<SignalCase>& tested) { return std::string(tested.param.name); });

namespace {

// A private bus with python-dbusmock's stand-in for logind on it, the program's system bus.
class LogindStandIn : public EndOfSession {
protected:
    void SetUp() override
    {
        // The base sets up the runtime directory and environment used below. Its ASSERT returns
        // only from its own SetUp(), so a failure has to be looked for here.
        EndOfSession::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        const QString python = pythonWithDbusmock();
        if (python.isEmpty())
            GTEST_SKIP() << "python3-dbusmock is not installed";

        // Standard output is kept readable, because the daemon prints its address there.
        bus.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // With --nofork the daemon remains this process's child, so TearDown() can stop it.
        bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        ASSERT_TRUE(bus.waitForStarted(answerBoundMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return bus.canReadLine(); }, answerBoundMs));
        address = QString::fromUtf8(bus.readLine()).trimmed();
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), address);

        QProcessEnvironment mockEnvironment = environment;
        mockEnvironment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), address);
        mock.setProcessEnvironment(mockEnvironment);
        mock.setProcessChannelMode(QProcess::ForwardedChannels);
        // --system sends the mock to the system bus, which its environment makes the private one.
        // inhibitCalls() reads the log file.
        mock.start(python, {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system"),
                            QStringLiteral("--template"), QStringLiteral("logind"), QStringLiteral("--logfile"),
                            runtime.filePath(QStringLiteral("logind.log"))});
        ASSERT_TRUE(mock.waitForStarted(answerBoundMs));

        // A connection under its own name and to an explicit address, as the test process's own
        // system bus is a different one.
        connection.emplace(QDBusConnection::connectToBus(address, QStringLiteral("logind-stand-in")));
        ASSERT_TRUE(connection->isConnected());
        // A started process does not yet own its bus name. Without this wait the program could ask
        // for its lock before anyone is there to grant it.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return connection->interface()->isServiceRegistered(QStringLiteral("org.freedesktop.login1")); },
            answerBoundMs));
    }

    void TearDown() override
    {
        // TearDown() runs after a skipped or failed SetUp() too, so the connection may never have
        // been made and either process may not be running.
        if (connection)
            QDBusConnection::disconnectFromBus(QStringLiteral("logind-stand-in"));
        // The mock is a client of the bus, so it is stopped first.
        for (QProcess* process : {&mock, &bus}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(answerBoundMs)) {
                    process->kill();
                    process->waitForFinished(answerBoundMs);
                }
            }
        }
    }

    static QString pythonWithDbusmock()
    {
        // The first python3 on the path may be one that lacks the system's packages, so the
        // system's own is tried next. A candidate that cannot start, hangs or fails the import is
        // passed over.
        for (const QString& candidate : {QStringLiteral("python3"), QStringLiteral("/usr/bin/python3")}) {
            QProcess probe;
            probe.start(candidate, {QStringLiteral("-c"), QStringLiteral("import dbusmock")});
            if (probe.waitForFinished(answerBoundMs) && probe.exitStatus() == QProcess::NormalExit &&
                probe.exitCode() == 0)
                return candidate;
        }
        return {};
    }

    // The locks logind holds now: what, who, why and mode of each.
    std::vector<std::vector<std::string>> inhibitors()
    {
        QDBusMessage list = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("ListInhibitors"));
        QDBusMessage answer = connection->call(list, QDBus::Block, answerBoundMs);
        std::vector<std::vector<std::string>> locks;
        // Reports the failure without ending the test; the empty list returned then does not pass
        // for a logind that holds no locks.
        if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().size() != 1) {
            ADD_FAILURE() << "ListInhibitors: " << answer.errorMessage().toStdString();
            return locks;
        }
        const QDBusArgument rows = qvariant_cast<QDBusArgument>(answer.arguments().front());
        rows.beginArray();
        while (!rows.atEnd()) {
            QString what, who, why, mode;
            uint user = 0, process = 0;
            rows.beginStructure();
            // The order follows the reply's signature, a(ssssuu). User and process ids are read to
            // get past them but left out of the result, since they differ from run to run.
            rows >> what >> who >> why >> mode >> user >> process;
            rows.endStructure();
            locks.push_back({what.toStdString(), who.toStdString(), why.toStdString(), mode.toStdString()});
        }
        rows.endArray();
        return locks;
    }

    // The Inhibit calls the stand-in was sent.
    int inhibitCalls() const
    {
        QFile log(runtime.filePath(QStringLiteral("logind.log")));
        // -1 can match no expected count, so a log that cannot be opened fails the test.
        if (!log.open(QIODevice::ReadOnly))
            return -1;
        // The spaces around the word keep the ListInhibitors calls made by inhibitors() out of the
        // count.
        return static_cast<int>(QString::fromUtf8(log.readAll()).count(QStringLiteral(" Inhibit ")));
    }

    QProcess bus;
    QProcess mock;
    QString address;
    // Empty until the private bus is up and its address known.
    std::optional<QDBusConnection> connection;
};

// `arguments` go to the program, `ended` is the whole line expected at the end of the
// installation, and `lastLine` the one expected after the signal.
struct OutcomeCase {
    const char* name;
    QStringList arguments;
    const char* ended;
    const char* lastLine;

    friend void PrintTo(const OutcomeCase& tested, std::ostream* out) { *out << tested.name; }
};

class Inhibitor : public LogindStandIn, public ::testing::WithParamInterface<OutcomeCase> {};

} // namespace

TEST_P(Inhibitor, IsHeldFromTheConnectAndReleasedWhenTheInstallationEnds)
{
    ProgramRun run(environment);
    ASSERT_TRUE(run.start(GetParam().arguments));
    ASSERT_TRUE(run.waitForLine(erasing));
    const std::vector<std::vector<std::string>> expected{
        {"shutdown:sleep", "Quorvex Update", "Installing probe firmware", "block"}};
    // Compares the complete list, so a second lock, or one in delay mode, would fail as well.
    EXPECT_EQ(inhibitors(), expected);

    // The program goes on running after the installation: the lock goes with the installation,
    // not with the process.
    ASSERT_TRUE(run.waitForLine(QStringLiteral("ended")));
    EXPECT_EQ(run.lineStartingWith(QStringLiteral("ended")).value_or(QString()).toStdString(), GetParam().ended);
    // Polled, because a logind lock is let go by closing a file descriptor, which logind may
    // notice a little after the program has printed its line.
    EXPECT_TRUE(QTest::qWaitFor([&] { return inhibitors().empty(); }, answerBoundMs)) << "the lock is still held";
    EXPECT_TRUE(run.running());
    // One lock covers the whole installation; letting go and taking it again between phases would
    // count more than one.
    EXPECT_EQ(inhibitCalls(), 1);

    // Outside an installation a signal ends the program at once.
    run.signal(SIGTERM);
    EXPECT_TRUE(run.endsWithStatusZero());
    EXPECT_EQ(run.lastLine(), GetParam().lastLine) << run;
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, Inhibitor,
    ::testing::Values(OutcomeCase{"Success", {}, "ended", "image verified"},
                      // A checksum answer spoilt on its way: the probe's memory holds the image
                      // all the same, but the installation has failed.
                      OutcomeCase{"Failure", {QStringLiteral("fail")}, "ended with Verify failed : crc check mismatch",
                                  "image verified"}),
    [](const ::testing::TestParamInfo<OutcomeCase>& tested) { return std::string(tested.param.name); });
