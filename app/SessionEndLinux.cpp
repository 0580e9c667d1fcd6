#include "app/SessionEnd.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <QString>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>

namespace {

// The write end of the pipe that wakes the event loop; -1 while no EndRequests lives.
std::atomic<int> wakeWriteEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr std::array<int, 3> endSignals{SIGTERM, SIGINT, SIGHUP};

extern "C" void onEndSignal(int)
{
    // Only what is safe in a signal handler: one byte down a non-blocking pipe. A full pipe
    // already holds a request, so a byte lost there loses nothing.
    const int saved = errno;
    const int fd = wakeWriteEnd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const char byte = 1;
        [[maybe_unused]] ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

class OwnedFd {
public:
    OwnedFd() = default;
    explicit OwnedFd(int fd) : fd_(fd) {}
    ~OwnedFd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;

    int get() const { return fd_; }

private:
    int fd_ = -1;
};

// Where libdbus looks for the system bus when nothing names it.
constexpr const char* defaultSystemBus = "unix:path=/var/run/dbus/system_bus_socket";

// The socket address of one "unix:" entry of a D-Bus address; false for any other entry.
bool unixSocketAddress(const QByteArray& entry, sockaddr_un& socketAddress, socklen_t& length)
{
    if (!entry.startsWith("unix:"))
        return false;
    for (const QByteArray& pair : entry.mid(5).split(',')) {
        const qsizetype equals = pair.indexOf('=');
        if (equals < 0)
            continue;
        const QByteArray key = pair.left(equals);
        const QByteArray value = QByteArray::fromPercentEncoding(pair.mid(equals + 1));
        const bool abstract = key == "abstract";
        if ((key != "path" && !abstract) || value.isEmpty())
            continue;
        // A path ends in a zero byte; an abstract name starts with one.
        const auto size = static_cast<std::size_t>(value.size());
        if (size + 1 > sizeof socketAddress.sun_path)
            return false;
        socketAddress = {};
        socketAddress.sun_family = AF_UNIX;
        std::memcpy(socketAddress.sun_path + (abstract ? 1 : 0), value.constData(), size);
        length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + size + 1);
        return true;
    }
    return false;
}

// Whether the bus daemon at `address` answers the opening of a connection within the deadline.
// libdbus waits for ever on a daemon that has taken the connection and says nothing, and the
// system bus is only asked for a lock: a hung one must not hold up an installation. Only local
// sockets are tried, as the system bus is one.
bool busAnswers(const QByteArray& address, const QDeadlineTimer& deadline)
{
    for (const QByteArray& entry : address.split(';')) {
        sockaddr_un socketAddress;
        socklen_t length = 0;
        if (!unixSocketAddress(entry, socketAddress, length))
            continue;
        OwnedFd connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (connection.get() < 0)
            return false;
        if (::connect(connection.get(), reinterpret_cast<const sockaddr*>(&socketAddress), length) != 0)
            continue; // no daemon there: libdbus would try the next entry too
        // The client's first bytes: a zero byte, then an authentication request, which any
        // daemon answers at once, with OK, REJECTED or ERROR.
        const QByteArray hello = QByteArray(1, '\0') + "AUTH EXTERNAL " + QByteArray::number(::getuid()).toHex() + "\r\n";
        if (::send(connection.get(), hello.constData(), static_cast<std::size_t>(hello.size()), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(hello.size()))
            return false;
        pollfd answer{connection.get(), POLLIN, 0};
        int ready = 0;
        do {
            ready = ::poll(&answer, 1, static_cast<int>(deadline.remainingTime()));
        } while (ready < 0 && errno == EINTR && !deadline.hasExpired());
        if (ready <= 0 || !(answer.revents & POLLIN))
            return false;
        char bytes[16];
        return ::recv(connection.get(), bytes, sizeof bytes, 0) > 0;
    }
    return false;
}

} // namespace

struct EndRequests::State {
    OwnedFd readEnd;
    OwnedFd writeEnd;
    std::array<struct sigaction, endSignals.size()> previous{};
    std::array<bool, endSignals.size()> caught{};
    QSocketNotifier* notifier = nullptr;

    State(int read, int write) : readEnd(read), writeEnd(write) {}
};

EndRequests::EndRequests(QObject* parent) : QObject(parent)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return; // signals keep their usual effect
    state_ = std::make_unique<State>(ends[0], ends[1]);
    state_->notifier = new QSocketNotifier(state_->readEnd.get(), QSocketNotifier::Read, this);
    connect(state_->notifier, &QSocketNotifier::activated, this, [this] {
        char bytes[64];
        while (::read(state_->readEnd.get(), bytes, sizeof bytes) > 0) {
        }
        emit requested();
    });
    wakeWriteEnd.store(state_->writeEnd.get());

    struct sigaction action {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < endSignals.size(); ++i) {
        if (::sigaction(endSignals[i], nullptr, &state_->previous[i]) != 0)
            continue;
        // Started under nohup, or in the background of a shell without job control: it was meant
        // to outlive those signals, and still does.
        if (state_->previous[i].sa_handler == SIG_IGN)
            continue;
        state_->caught[i] = ::sigaction(endSignals[i], &action, nullptr) == 0;
    }
}

EndRequests::~EndRequests()
{
    if (!state_)
        return;
    for (std::size_t i = 0; i < endSignals.size(); ++i)
        if (state_->caught[i])
            ::sigaction(endSignals[i], &state_->previous[i], nullptr);
    wakeWriteEnd.store(-1);
    // The notifier watches the read end: it goes before the pipe.
    delete state_->notifier;
}

struct ShutdownHold::State {
    // While it is open, logind holds off shutdown and sleep; closing it releases the lock.
    QDBusUnixFileDescriptor lock;
};

ShutdownHold::ShutdownHold(QWidget& window) : state_(std::make_unique<State>())
{
    (void)window;
    const QDeadlineTimer deadline(answerBoundMs);
    QByteArray address = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    if (address.isEmpty())
        address = defaultSystemBus;
    if (!busAnswers(address, deadline))
        return;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    QDBusMessage inhibit = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    inhibit << QStringLiteral("shutdown:sleep") << QString::fromLatin1(holder) << QString::fromLatin1(reason)
            << QStringLiteral("block");
    const QDBusMessage answer =
        bus.call(inhibit, QDBus::Block, static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().size() != 1)
        return;
    state_->lock = qvariant_cast<QDBusUnixFileDescriptor>(answer.arguments().front());
}

ShutdownHold::~ShutdownHold() = default;
