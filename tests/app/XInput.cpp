/*
 * Sends input to a window through the X server in two ways: by running xdotool to its end within a
 * bound, and by putting a close request on Qt's own X connection. For the second, the constructor
 * finds the xcb functions in the loaded library and asks the server for two atoms, which close()
 * puts into a client message. Call close() only when usable() is true, since only then are the
 * connection's functions and both atoms known to be there.
 */
#include "XInput.h"

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

namespace apptest {

namespace {

// Sent as raw bytes, so the order and widths of the fields are the wire layout: 1 + 1 + 2 + 4 + 4
// + 20 = 32, with no padding.
struct ClientMessage {
    std::uint8_t responseType;
    std::uint8_t format;
    std::uint16_t sequence;
    std::uint32_t window;
    std::uint32_t type;
    std::uint32_t data[5];
};
static_assert(sizeof(ClientMessage) == 32, "an X event is 32 bytes");
constexpr std::uint8_t clientMessageType = 33;

} // namespace

namespace {

constexpr int toolBoundMs = 10000;

} // namespace

QString xdotoolProgram() { return QStringLiteral("xdotool"); }

::testing::AssertionResult runXdotool(const QStringList& arguments, bool handlingEvents)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::ForwardedChannels);
    tool.start(xdotoolProgram(), arguments);
    // Without events handled what it sends waits in the X server and in Qt's queue; with them it
    // is taken in as it comes.
    const bool ended =
        tool.waitForStarted(toolBoundMs) &&
        (handlingEvents ? QTest::qWaitFor([&] { return tool.state() == QProcess::NotRunning; }, toolBoundMs)
                        : tool.waitForFinished(toolBoundMs));
    // A tool that overran is killed and waited for, so it cannot go on sending input into a later
    // case. `ended` stays false, and the run is still reported as failed.
    if (tool.state() != QProcess::NotRunning) {
        tool.kill();
        tool.waitForFinished(toolBoundMs);
    }
    if (!ended || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return ::testing::AssertionFailure() << "xdotool " << arguments.join(QLatin1Char(' ')).toStdString();
    return ::testing::AssertionSuccess();
}

std::string whyNoXInput()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return "no X display";
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        return "xdotool is not installed";
    return {};
}

WindowManagerClose::WindowManagerClose()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    // RTLD_NOLOAD gives a handle only if the library is already in the process. It still takes a
    // reference, which the destructor gives back. On the early return below both atoms stay 0, so
    // usable() is false.
    library_ = dlopen("libxcb.so.1", RTLD_NOW | RTLD_NOLOAD);
    if (!x11 || !library_)
        return;
    connection_ = x11->connection();
    internAtom_ = reinterpret_cast<InternAtom>(dlsym(library_, "xcb_intern_atom"));
    internAtomReply_ = reinterpret_cast<InternAtomReply>(dlsym(library_, "xcb_intern_atom_reply"));
    sendEvent_ = reinterpret_cast<SendEvent>(dlsym(library_, "xcb_send_event"));
    flush_ = reinterpret_cast<Flush>(dlsym(library_, "xcb_flush"));
    if (internAtom_ && internAtomReply_ && sendEvent_ && flush_) {
        protocols_ = atom("WM_PROTOCOLS");
        deleteWindow_ = atom("WM_DELETE_WINDOW");
    }
}

WindowManagerClose::~WindowManagerClose()
{
    if (library_)
        dlclose(library_);
}

void WindowManagerClose::close(const QWidget& window)
{
    ClientMessage message{};
    message.responseType = clientMessageType;
    message.format = 32;
    message.window = static_cast<std::uint32_t>(window.winId());
    message.type = protocols_;
    message.data[0] = deleteWindow_;
    // No event mask: the message goes to the client that made the window.
    sendEvent_(connection_, 0, message.window, 0, reinterpret_cast<const char*>(&message));
    // xcb buffers requests; unflushed, the message could stay in this process.
    flush_(connection_);
}

std::uint32_t WindowManagerClose::atom(const char* name)
{
    // The 0 for onlyIfExists lets the server create a name it does not know yet. The reply is
    // allocated for the caller, so the value is copied out before it is freed; no reply gives 0,
    // which usable() reads as failure.
    AtomReply* reply = internAtomReply_(
        connection_, internAtom_(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    if (!reply)
        return 0;
    std::uint32_t value = reply->atom;
    std::free(reply);
    return value;
}

} // namespace apptest
