// The window on a real X server, driven by xdotool: its input goes through the server and Qt's
// input queue as a user's does (QTest's clicks are handed straight to the widget and never wait
// in that queue). The world runs on the real clock over a slow wire, so that an installation
// lasts long enough for input to come in while it runs.
#include "AppHarness.h"

#include "loader/LoaderProtocol.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QtGui/qguiapplication_platform.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>

using namespace apptest;

namespace {

constexpr int toolBoundMs = 10000;
constexpr int installBoundMs = 60000;

// About a second for the Tallis image, most of it in the write phase.
sim::WorldOptions slowWire()
{
    sim::WorldOptions options;
    options.realTime = true;
    options.wire = {200'000, std::chrono::milliseconds(2)};
    return options;
}

// Runs xdotool to its end. This thread handles no events meanwhile, so what it sends waits in
// the X server and in Qt's queue like the input of a user who acts while the program is busy.
::testing::AssertionResult xdotool(const QStringList& arguments)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::ForwardedChannels);
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(toolBoundMs) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return ::testing::AssertionFailure() << "xdotool " << arguments.join(QLatin1Char(' ')).toStdString();
    return ::testing::AssertionSuccess();
}

// What a window manager sends when the user clicks a window's close button: a WM_DELETE_WINDOW
// message through the X server. xdotool has no command for it, so it goes out on the program's
// own X connection, through the libxcb that Qt's X platform has loaded.
class WindowManagerClose {
public:
    WindowManagerClose()
    {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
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
    ~WindowManagerClose()
    {
        if (library_)
            dlclose(library_);
    }
    WindowManagerClose(const WindowManagerClose&) = delete;
    WindowManagerClose& operator=(const WindowManagerClose&) = delete;

    bool usable() const { return protocols_ != 0 && deleteWindow_ != 0; }

    void close(const QWidget& window)
    {
        ClientMessage message{};
        message.responseType = clientMessageType;
        message.format = 32;
        message.window = static_cast<std::uint32_t>(window.winId());
        message.type = protocols_;
        message.data[0] = deleteWindow_;
        // No event mask: the message goes to the client that made the window.
        sendEvent_(connection_, 0, message.window, 0, reinterpret_cast<const char*>(&message));
        flush_(connection_);
    }

private:
    struct Cookie {
        unsigned int sequence;
    };
    struct AtomReply {
        std::uint8_t responseType;
        std::uint8_t pad;
        std::uint16_t sequence;
        std::uint32_t length;
        std::uint32_t atom;
    };
    struct ClientMessage {
        std::uint8_t responseType;
        std::uint8_t format;
        std::uint16_t sequence;
        std::uint32_t window;
        std::uint32_t type;
        std::uint32_t data[5];
    };
    static_assert(sizeof(ClientMessage) == 32);
    static constexpr std::uint8_t clientMessageType = 33;

    using InternAtom = Cookie (*)(xcb_connection_t*, std::uint8_t onlyIfExists, std::uint16_t length, const char* name);
    using InternAtomReply = AtomReply* (*)(xcb_connection_t*, Cookie, void** error);
    using SendEvent = Cookie (*)(xcb_connection_t*, std::uint8_t propagate, std::uint32_t window, std::uint32_t mask,
                                 const char* event);
    using Flush = int (*)(xcb_connection_t*);

    std::uint32_t atom(const char* name)
    {
        AtomReply* reply = internAtomReply_(
            connection_, internAtom_(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        if (!reply)
            return 0;
        std::uint32_t value = reply->atom;
        std::free(reply);
        return value;
    }

    void* library_ = nullptr;
    xcb_connection_t* connection_ = nullptr;
    InternAtom internAtom_ = nullptr;
    InternAtomReply internAtomReply_ = nullptr;
    SendEvent sendEvent_ = nullptr;
    Flush flush_ = nullptr;
    std::uint32_t protocols_ = 0;
    std::uint32_t deleteWindow_ = 0;
};

// Installations begun: each erases the piece at the load address once.
std::size_t installationsSeen(sim::VirtualDevice& device, const FirmwareCatalogueEntry& row)
{
    std::size_t count = 0;
    for (const sim::LoggedRequest& request : device.probe()->requests())
        count += request.tag == loaderTagEraseMemory && request.address == row.loadAddress;
    return count;
}

bool holdsCarriedImage(sim::VirtualDevice& device, const FirmwareCatalogueEntry& row)
{
    return device.probe()->holdsImage(row.loadAddress, {row.image, row.imageLength});
}

class LateInput : public UpdaterTest {
protected:
    LateInput() : UpdaterTest(slowWire()) {}

    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "no X display";
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "xdotool is not installed";
    }

    // The window on show and active, the pointer resting on Install.
    void showWindowWithPointerOnInstall()
    {
        openWindow();
        ASSERT_NE(page(), nullptr);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        QPoint at = installButton()->mapToGlobal(installButton()->rect().center());
        ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()),
                             QString::number(at.y())}));
        QObject::connect(page(), &UpdaterWidget::progress, window.get(), [this] { ++reports; });
    }

    // Until an installation has run and ended, and then a while longer: input replayed after it
    // (an animated click included) would start its own installation in that while.
    void waitForTheInstallationToEnd()
    {
        ASSERT_TRUE(QTest::qWaitFor([this] { return reports > 0 && window->pollingEnabled; }, installBoundMs));
        QTest::qWait(500);
        ASSERT_TRUE(window->pollingEnabled);
    }

    int reports = 0;
};

} // namespace

TEST_F(LateInput, ClicksAndKeysDuringAnInstallationStartNoOther)
{
    const FirmwareCatalogueEntry& row = rowFor(3);
    sim::VirtualDevice& device = attachModel(3, "T0000301");
    showWindowWithPointerOnInstall();
    QPointer<QuorvexUpdaterWidget> installing = page();
    QObject::connect(installing, &UpdaterWidget::progress, window.get(), [this] {
        // Early in the erase phase: three clicks on the disabled button, its mnemonic, Space, Enter.
        if (reports == 2) {
            EXPECT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("3"),
                                 QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")}));
            EXPECT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("alt+i"), QStringLiteral("space"),
                                 QStringLiteral("Return")}));
        }
    });

    ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    waitForTheInstallationToEnd();
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(installationsSeen(device, row), 1u);
    EXPECT_TRUE(holdsCarriedImage(device, row));

    // Input is taken again afterwards: the next page's Install answers its mnemonic.
    ASSERT_TRUE(QTest::qWaitFor([&] { return installing.isNull() && page(); }, 5000));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("alt+i")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return installationsSeen(device, row) == 2; }, installBoundMs));
}

namespace {

struct RaceCase {
    const char* name;
    std::uint16_t productId;
    const char* serial;

    friend void PrintTo(const RaceCase& race, std::ostream* out) { *out << race.name; }
};

class MnemonicThenClick : public LateInput, public ::testing::WithParamInterface<RaceCase> {};

} // namespace

// Alt+I shows the button pressed for 100 ms and then clicks it; a click within those 100 ms has
// started the installation already, so the animation's click comes while it runs.
TEST_P(MnemonicThenClick, MakesOneInstallation)
{
    const FirmwareCatalogueEntry& row = rowFor(GetParam().productId);
    sim::ProbeConfig config = sim::modelProbe(GetParam().productId, GetParam().serial, true);
    config.installedImage = olderImage(row);
    config.reenumerationDelayMs = 300;
    sim::VirtualDevice& device = world.attachProbe(config);
    showWindowWithPointerOnInstall();
    int clicks = 0;
    QObject::connect(installButton(), &QPushButton::clicked, window.get(), [&] { ++clicks; });

    // Both wait in the queue, so the click is handled right after the mnemonic.
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("alt+i")}));
    ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    waitForTheInstallationToEnd();

    EXPECT_EQ(clicks, 2) << "the click and the animation's click";
    EXPECT_EQ(installationsSeen(device, row), 1u);
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_TRUE(holdsCarriedImage(device, row));
}

INSTANTIATE_TEST_SUITE_P(Models, MnemonicThenClick,
                         ::testing::Values(RaceCase{"Tallis", 3, "T0000301"}, RaceCase{"Heron", 16, "H0001601"}),
                         CaseName());

TEST_F(LateInput, CloseDuringAnInstallationIsRefusedUntilItHasEnded)
{
    const FirmwareCatalogueEntry& row = rowFor(3);
    sim::VirtualDevice& device = attachModel(3, "T0000301");
    showWindowWithPointerOnInstall();
    WindowManagerClose manager;
    ASSERT_TRUE(manager.usable());

    int closedAt = 0;
    bool hiddenDuring = false;
    QString statusAfterClose;
    QObject::connect(page(), &UpdaterWidget::progress, window.get(), [&](int, int, const char* taskdesc, const char*) {
        if (closedAt) {
            hiddenDuring = hiddenDuring || !window->isVisible();
            if (reports == closedAt + 1)
                statusAfterClose = text("statusLabel");
        } else if (taskdesc && std::string(taskdesc) == "Downloading firmware, do not remove Quorvex") {
            manager.close(*window);
            closedAt = reports;
        }
    });

    ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    waitForTheInstallationToEnd();
    ASSERT_NE(closedAt, 0);
    EXPECT_FALSE(hiddenDuring);
    EXPECT_EQ(statusAfterClose, QStringLiteral("Downloading firmware, do not remove Quorvex."));
    EXPECT_TRUE(window->isVisible()) << "a close asked for during the installation acts after it";
    EXPECT_EQ(installationsSeen(device, row), 1u);
    EXPECT_TRUE(holdsCarriedImage(device, row));

    // Once it has ended, the window closes as ever.
    manager.close(*window);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 5000));
}
