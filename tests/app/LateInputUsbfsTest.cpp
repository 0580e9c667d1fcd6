// Late input again, with the window's installation going over the Linux backend: udev and
// libusb-1.0 against an emulated kernel (umockdev), to a virtual probe behind its usbfs node.
// GLib's headers name a member `signals`, which Qt's headers make a keyword: they go first.
#include "ProbeFarEnd.h"
#include "UsbTestbed.h"
#include "UsbfsEmulator.h"

#include "AppHarness.h"
#include "XInput.h"

#include "loader/LoaderProtocol.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <optional>
#include <thread>

using namespace apptest;
using namespace sim::usbfs;

namespace {

constexpr int installBoundMs = 60000;

// The probe takes each host transfer a little late, as one behind a slow hub would, so that an
// installation lasts long enough for input to come in while it runs.
class SlowFarEnd final : public UsbFarEnd {
public:
    explicit SlowFarEnd(UsbFarEnd& probe) : probe_(probe) {}

    bool bulkOut(std::uint8_t endpoint, std::span<const std::uint8_t> bytes) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return probe_.bulkOut(endpoint, bytes);
    }
    std::optional<std::vector<std::uint8_t>> bulkIn(std::uint8_t endpoint, std::size_t capacity,
                                                    std::chrono::steady_clock::duration waited) override
    {
        return probe_.bulkIn(endpoint, capacity, waited);
    }
    bool vendorOut(std::uint8_t request, std::uint16_t value, std::uint16_t index) override
    {
        return probe_.vendorOut(request, value, index);
    }

private:
    UsbFarEnd& probe_;
};

class LateInputOverUsbfs : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::string why = whyNoXInput(); !why.empty())
            GTEST_SKIP() << why;
        sim::ProbeConfig config = sim::modelProbe(3, "T0000301", true);
        config.installedImage = olderImage(row);
        testbed.emplace();
        farEnd.emplace(config);
        slow.emplace(*farEnd);
        device.emplace(*testbed, FakeUsbDevice{.sysName = "1-1", .product = "0003", .serial = "T0000301", .address = 7},
                       *slow);
    }

    void TearDown() override
    {
        theUpdater = nullptr;
        window.reset();
        QCoreApplication::processEvents();
        if (device) {
            EXPECT_EQ(device->usbfs.urbsInFlight(), 0u);
            EXPECT_FALSE(device->usbfs.interfaceClaimed(0));
        }
    }

    QuorvexUpdaterWidget* page() const { return window->currentDevicePage(); }
    QPushButton* installButton() const { return window->findChild<QPushButton*>(QStringLiteral("installButton")); }

    // Counts the reports of the page on show, and waits for its installation to end; then a
    // while longer, in which replayed input would start another.
    ::testing::AssertionResult waitForAnInstallationOnThePage()
    {
        auto reports = std::make_shared<int>(0);
        QObject::connect(page(), &UpdaterWidget::progress, window.get(), [reports] { ++*reports; });
        if (!QTest::qWaitFor([&] { return *reports > 0 && window->pollingEnabled; }, installBoundMs))
            return ::testing::AssertionFailure() << "no installation ran to its end";
        QTest::qWait(500);
        return ::testing::AssertionSuccess();
    }

    // Installations begun: each erases the piece at the load address once. Only while no
    // transfer is under way.
    std::size_t installationsSeen()
    {
        std::size_t count = 0;
        for (const sim::LoggedRequest& request : farEnd->probe().requests())
            count += request.tag == loaderTagEraseMemory && request.address == row.loadAddress;
        return count;
    }

    const FirmwareCatalogueEntry& row = rowFor(3);
    std::optional<UsbTestbed> testbed;
    std::optional<ProbeFarEnd> farEnd;
    std::optional<SlowFarEnd> slow;
    std::optional<EmulatedDevice> device;
    std::vector<std::string> errors;
    ScopedErrorReporter reporter{[this](const std::string& message) { errors.push_back(message); }};
    std::unique_ptr<PollableUpdater> window;
};

} // namespace

TEST_F(LateInputOverUsbfs, ClicksAndKeysDuringAnInstallationStartNoOther)
{
    window = std::make_unique<PollableUpdater>();
    theUpdater = window.get();
    ASSERT_NE(page(), nullptr) << window->findChild<QLabel*>(QStringLiteral("statusLabel"))->text().toStdString();
    ASSERT_TRUE(showWithPointerOn(*window, *installButton()));
    QPointer<QuorvexUpdaterWidget> installing = page();
    int reports = 0;
    QObject::connect(installing, &UpdaterWidget::progress, window.get(), [&] {
        if (++reports == 2) {
            EXPECT_TRUE(clicksAndKeys());
        }
    });

    ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    ASSERT_TRUE(waitForAnInstallationOnThePage());
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(installationsSeen(), 1u);
    EXPECT_TRUE(farEnd->probe().holdsImage(row.loadAddress, {row.image, row.imageLength}));

    // Input is taken again afterwards: the next page's Install answers its mnemonic.
    ASSERT_TRUE(QTest::qWaitFor([&] { return installing.isNull() && page(); }, 5000));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("alt+i")}));
    ASSERT_TRUE(waitForAnInstallationOnThePage());
    EXPECT_EQ(installationsSeen(), 2u);
}
