#pragma once

#include "app/ErrorReport.h"
#include "app/QuorvexUpdaterWidget.h"
#include "app/Updater.h"
#include "firmware/Catalogue.h"
#include "platform/Platform.h"
#include "sim/VirtualWorld.h"

#include <gtest/gtest.h>

#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTextEdit;

namespace apptest {

// The window with its poll in reach, so tests drive polling themselves.
class PollableUpdater : public Updater {
public:
    using Updater::poll;
};

// Names a parameterised case after its `name` field.
struct CaseName {
    template <typename Param>
    std::string operator()(const ::testing::TestParamInfo<Param>& tested) const
    {
        return tested.param.name;
    }
};

// A world on the real clock over a slow wire: about a second for the Tallis image, most of it in
// the write phase, long enough for input and questions to come in while an installation runs.
sim::WorldOptions slowWire();

// The catalogue row of a catalogued product (product 4 as the Wren).
const FirmwareCatalogueEntry& rowFor(std::uint16_t productId);
using sim::olderImage;
// "<b>Version: </b>" and the row's carried version, as the page shows it.
QString carriedVersionText(const FirmwareCatalogueEntry& row);

// A window over a virtual world on virtual time, its errors captured instead of shown. Every
// handle of the world must be back once the window is gone.
class UpdaterTest : public ::testing::Test {
protected:
    UpdaterTest() = default;
    // A world of its own kind: on the real clock with a wire, say.
    explicit UpdaterTest(const sim::WorldOptions& options) : world(options) {}

    void TearDown() override;

    // A probe of a catalogued model running the older firmware, or with none installed.
    sim::VirtualDevice& attachModel(std::uint16_t productId, const std::string& serial, bool firmwareInstalled = true);
    PollableUpdater& openWindow();
    // Drops the window; its page and link with it.
    void closeWindow();
    // Lets posted events run.
    void settleEvents();
    // Presses Install on the page on show; returns when the installation has ended.
    void pressInstall();

    QuorvexUpdaterWidget* page() const;
    QLabel* label(const char* name) const;
    QString text(const char* name) const;
    QGroupBox* group(const char* name) const;
    QProgressBar* progressBar() const;
    QStackedWidget* pageStack() const;
    QPushButton* installButton() const;
    QTextEdit* notesView() const;
    bool blankPageShown() const;

    sim::VirtualWorld world;
    platform::ScopedServices services{world.services()};
    std::vector<std::string> errors;
    ScopedErrorReporter reporter{[this](const std::string& message) { errors.push_back(message); }};
    std::unique_ptr<PollableUpdater> window;
};

} // namespace apptest
