#include "app/demo/VirtualBench.h"

#include "app/Accessibility.h"
#include "firmware/Catalogue.h"
#include "firmware/ImageHeader.h"
#include "link/DeviceRecord.h"
#include "link/ProbeModels.h"
#include "loader/LoaderProtocol.h"
#include "sim/SampleProbes.h"
#include "sim/VirtualWorld.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString benchText(const char* text) { return QCoreApplication::translate("VirtualBench", text); }

// One line of the model box with what is needed to plug in such a probe. The serial is a borrowed
// pointer, so the text behind it must outlive the list, which lasts until the program ends.
struct BenchModel {
    QString label;
    std::uint16_t productId;
    const char* serial;
};

// A unit of the older generation of the model that has one, which the updater does not support.
constexpr const char* olderGenerationSerial = "04010009";

std::vector<BenchModel> listedModels()
{
    std::vector<BenchModel> models;
    const ProbeModel* older = nullptr;
    for (const ProbeModel& model : probeModels) {
        std::string_view name = firmwareCatalogue()[model.catalogueRow].modelName;
        QString label = QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())) +
                        benchText(QT_TRANSLATE_NOOP("VirtualBench", " (product %1")).arg(model.productId);
        if (model.ftdiBridge)
            label += benchText(QT_TRANSLATE_NOOP("VirtualBench", ", FTDI bridge"));
        if (model.reopensAfterConnect)
            label += benchText(QT_TRANSLATE_NOOP("VirtualBench", ", re-enumerates"));
        models.push_back({label + QLatin1Char(')'), model.productId, sim::sampleProbeFor(model.productId)->serial});
        if (!model.firstSerial.empty())
            older = &model;
    }
    if (older)
        models.push_back(
            {benchText(QT_TRANSLATE_NOOP("VirtualBench", "Older product %1 (unsupported)")).arg(older->productId),
             older->productId, olderGenerationSerial});
    return models;
}

// A unit of every model, by product number, then one of an older generation.
const std::vector<BenchModel>& benchModels()
{
    // Built once, on first use, and unchanged afterwards. The model box is filled from it in
    // order, so an index in the box is also an index here.
    static const std::vector<BenchModel> models = listedModels();
    return models;
}

// The order must match the items that buildForm() adds to the firmware box, since plugIn() casts
// the box's index to this type.
enum class Firmware { Older, Carried, None };

// Looks a probe up by vendor, product and serial number, the other fields of the record keeping
// their defaults. Null means that the catalogue has no entry for this combination, as for the
// older unit.
const FirmwareCatalogueEntry* rowFor(std::uint16_t productId, const std::string& serial)
{
    DeviceRecord record;
    record.vendorId = quorvexVendorId;
    record.productId = productId;
    record.serialNumber = serial;
    return catalogueEntryFor(record);
}

// Carried needs no step of its own: modelProbe() is told that an application is present and its
// image is left alone. Older swaps in an older image, and None gives a probe without an
// application, which therefore gets no busy answers either.
sim::ProbeConfig probeConfig(std::uint16_t productId, const std::string& serial, Firmware firmware)
{
    const FirmwareCatalogueEntry* row = rowFor(productId, serial);
    if (!row) {
        // Not a model of the catalogue: a probe running firmware the updater knows nothing of.
        sim::ProbeConfig config;
        // The image and all else keep the defaults of ProbeConfig, since there is no catalogue row
        // to derive them from.
        config.productId = productId;
        config.serial = serial;
        config.applicationPresent = firmware != Firmware::None;
        return config;
    }
    sim::ProbeConfig config = sim::modelProbe(productId, serial, firmware != Firmware::None);
    if (firmware == Firmware::Older)
        config.installedImage = sim::olderImage(*row);
    // A probe handing over to its loader says busy a couple of times first.
    if (firmware != Firmware::None)
        config.busyConnects = 2;
    return config;
}

QString describe(sim::VirtualDevice& device)
{
    sim::VirtualProbe* probe = device.probe();
    const sim::ProbeConfig& config = probe->config();
    const FirmwareCatalogueEntry* row = rowFor(config.productId, config.serial);
    QString model = row ? QString::fromLatin1(row->modelName.data(), static_cast<qsizetype>(row->modelName.size()))
                        : benchText(QT_TRANSLATE_NOOP("VirtualBench", "product %1 (unsupported)")).arg(config.productId);
    QString state = benchText(device.attached() ? (probe->runningApplication()
                                                       ? QT_TRANSLATE_NOOP("VirtualBench", "application running")
                                                       : QT_TRANSLATE_NOOP("VirtualBench", "in its loader"))
                                                : QT_TRANSLATE_NOOP("VirtualBench", "unplugged or re-enumerating"));
    return QStringLiteral("%1  %2  [%3]").arg(model, QString::fromStdString(config.serial), state);
}

// A row's caption for a field that shares its row: the caption labels the field, as the form's
// own captions do theirs, so assistive technology reads them together.
QLabel* caption(const QString& text, QWidget& field)
{
    auto* label = new QLabel(text, field.parentWidget());
    label->setBuddy(&field);
    return label;
}

} // namespace

VirtualBench::VirtualBench(sim::VirtualWorld& world, QWidget* parent) : QWidget(parent, Qt::Window), world_(world)
{
    setWindowTitle(tr("Quorvex Update - virtual bench"));
    // Closing the updater ends the demo; the bench alone keeps nothing running.
    setAttribute(Qt::WA_QuitOnClose, false);
    buildForm();
    modelChanged();

    refreshTimer_ = new QTimer(this);
    connect(refreshTimer_, &QTimer::timeout, this, &VirtualBench::refresh);
    refreshTimer_->start(500);
}

void VirtualBench::buildForm()
{
    auto* column = new QVBoxLayout(this);

    auto* plugBox = new QGroupBox(tr("Plug in a virtual probe"), this);
    auto* plugForm = new QFormLayout(plugBox);
    model_ = new QComboBox(plugBox);
    for (const BenchModel& model : benchModels())
        model_->addItem(model.label);
    serial_ = new QLineEdit(plugBox);
    firmware_ = new QComboBox(plugBox);
    firmware_->addItem(tr("Older firmware installed"));
    firmware_->addItem(tr("Carried firmware installed"));
    firmware_->addItem(tr("No firmware installed"));
    plugForm->addRow(tr("Model:"), model_);
    plugForm->addRow(tr("Serial number:"), serial_);
    plugForm->addRow(tr("Firmware:"), firmware_);
    auto* plugRow = new QHBoxLayout;
    auto* plugOne = new QPushButton(tr("Plug in"), plugBox);
    auto* plugTwo = new QPushButton(tr("Plug in two at once"), plugBox);
    plugRow->addWidget(plugOne);
    plugRow->addWidget(plugTwo);
    plugForm->addRow(plugRow);
    column->addWidget(plugBox);

    auto* probesBox = new QGroupBox(tr("Probes on the bench"), this);
    auto* probesColumn = new QVBoxLayout(probesBox);
    list_ = new QListWidget(probesBox);
    list_->setMinimumWidth(380);
    list_->setAccessibleName(tr("Probes on the bench"));
    probesColumn->addWidget(list_);
    auto* probeRow = new QHBoxLayout;
    auto* unplug = new QPushButton(tr("Unplug"), probesBox);
    auto* plugBack = new QPushButton(tr("Plug back in"), probesBox);
    probeRow->addWidget(unplug);
    probeRow->addWidget(plugBack);
    probesColumn->addLayout(probeRow);
    column->addWidget(probesBox);

    auto* faultBox = new QGroupBox(tr("Faults of the selected probe (arm before Install)"), this);
    auto* faultForm = new QFormLayout(faultBox);
    auto* noReplyRow = new QHBoxLayout;
    noReplyRequest_ = new QComboBox(faultBox);
    noReplyRequest_->addItem(tr("erase"), loaderTagEraseMemory);
    noReplyRequest_->addItem(tr("write"), loaderTagWriteMemory);
    noReplyRequest_->addItem(tr("checksum"), loaderTagCheckMemory);
    noReplyRequest_->addItem(tr("disconnect"), loaderTagDisconnect);
    auto* noReply = new QPushButton(tr("Arm"), faultBox);
    // Two buttons read "Arm": their names tell them apart.
    noReply->setAccessibleName(tr("Arm no reply"));
    noReplyRow->addWidget(noReplyRequest_, 1);
    noReplyRow->addWidget(noReply);
    faultForm->addRow(caption(tr("No reply to the next:"), *noReplyRequest_), noReplyRow);
    auto* busy = new QPushButton(tr("Arm busy forever"), faultBox);
    faultForm->addRow(tr("Connect:"), busy);
    auto* corrupt = new QPushButton(tr("Arm corrupt checksum"), faultBox);
    faultForm->addRow(tr("Verify:"), corrupt);
    auto* unplugRow = new QHBoxLayout;
    unplugAfter_ = new QSpinBox(faultBox);
    unplugAfter_->setRange(1, 1000);
    unplugAfter_->setValue(20);
    auto* armUnplug = new QPushButton(tr("Arm"), faultBox);
    armUnplug->setAccessibleName(tr("Arm unplug"));
    unplugRow->addWidget(unplugAfter_, 1);
    unplugRow->addWidget(armUnplug);
    faultForm->addRow(caption(tr("Unplug after N requests:"), *unplugAfter_), unplugRow);
    auto* clear = new QPushButton(tr("Clear faults"), faultBox);
    faultForm->addRow(clear);
    column->addWidget(faultBox);

    // What the bench did last, told as a status.
    note_ = new StatusLine(this);
    note_->setWordWrap(true);
    note_->setText(tr("The updater polls this bench every second. A link waits up to 60 s for a reply, "
                      "and the window takes no input while it installs."));
    column->addWidget(note_);

    connect(model_, &QComboBox::currentIndexChanged, this, &VirtualBench::modelChanged);
    connect(plugOne, &QPushButton::clicked, this, [this] { plugIn(1); });
    connect(plugTwo, &QPushButton::clicked, this, [this] { plugIn(2); });
    connect(unplug, &QPushButton::clicked, this, &VirtualBench::unplugSelected);
    connect(plugBack, &QPushButton::clicked, this, &VirtualBench::plugSelectedBackIn);
    connect(noReply, &QPushButton::clicked, this, &VirtualBench::armNoReply);
    connect(busy, &QPushButton::clicked, this, &VirtualBench::armBusyForever);
    connect(corrupt, &QPushButton::clicked, this, &VirtualBench::armCorruptChecksum);
    connect(armUnplug, &QPushButton::clicked, this, &VirtualBench::armUnplug);
    connect(clear, &QPushButton::clicked, this, &VirtualBench::clearFaults);
}

// Prefers the right side of the window, then the left. If neither has room, the window itself is
// moved so that the pair is centred.
void VirtualBench::placeBeside(QWidget& window)
{
    // Settles the bench's size first, since all the sums below use width().
    adjustSize();
    constexpr int gap = 12;
    QRect frame = window.frameGeometry();
    QScreen* screen = window.screen();
    QRect room = screen ? screen->availableGeometry() : QRect();
    if (room.isValid() && frame.right() + gap + width() > room.right() && frame.left() - gap - width() < room.left()) {
        // No room on either side of the centred window: centre the pair instead.
        int pairWidth = frame.width() + gap + width();
        // With a room 1366 wide from 0, a frame 650 wide at 358 and a bench 420 wide, the right
        // side would need 1007 + 12 + 420 = 1439 and the left would start at -74. The pair takes
        // 1082, so it starts at (1366 - 1082) / 2 = 142. A pair wider than the room starts at the
        // room's left edge.
        int left = std::max(room.left(), room.left() + (room.width() - pairWidth) / 2);
        window.move(left + (window.x() - frame.x()), window.y());
        frame = window.frameGeometry();
    }
    int x = frame.right() + gap;
    // Goes left only when the right side is too narrow and the left is wide enough; otherwise the
    // bench stays on the right, even if part of it runs off the screen.
    if (room.isValid() && x + width() > room.right() && frame.left() - gap - width() >= room.left())
        x = frame.left() - gap - width();
    move(x, frame.top());
}

QStringList VirtualBench::modelChoices() const
{
    QStringList choices;
    for (int i = 0; i < model_->count(); ++i)
        choices.append(model_->itemText(i));
    return choices;
}

// Replaces whatever serial number was typed with the sample of the chosen model. An index of -1,
// when nothing is selected, changes nothing.
void VirtualBench::modelChanged()
{
    int index = model_->currentIndex();
    if (index >= 0 && index < static_cast<int>(benchModels().size()))
        serial_->setText(QString::fromLatin1(benchModels()[static_cast<std::size_t>(index)].serial));
}

void VirtualBench::plugIn(int count)
{
    int index = model_->currentIndex();
    if (index < 0 || index >= static_cast<int>(benchModels().size()))
        return;
    std::string serial = serial_->text().toStdString();
    auto firmware = static_cast<Firmware>(firmware_->currentIndex());
    for (int i = 0; i < count; ++i) {
        probes_.push_back(&world_.attachProbe(probeConfig(benchModels()[static_cast<std::size_t>(index)].productId, serial, firmware)));
        serial = sim::nextSerial(serial);
    }
    serial_->setText(QString::fromStdString(serial));
    refresh();
    list_->setCurrentRow(list_->count() - 1);
    say(tr("Plugged in."));
}

// Falls back to the probe plugged in last when no row is selected. Null means that none has been
// plugged in yet, and every caller checks for it.
sim::VirtualDevice* VirtualBench::target()
{
    int row = list_->currentRow();
    if (row >= 0 && row < static_cast<int>(probes_.size()))
        return probes_[static_cast<std::size_t>(row)];
    return probes_.empty() ? nullptr : probes_.back();
}

void VirtualBench::unplugSelected()
{
    if (sim::VirtualDevice* device = target(); device && device->attached()) {
        device->unplug();
        say(tr("Unplugged."));
    }
    refresh();
}

void VirtualBench::plugSelectedBackIn()
{
    if (sim::VirtualDevice* device = target(); device && !device->attached()) {
        device->plugIn();
        say(tr("Plugged back in."));
    }
    refresh();
}

void VirtualBench::armNoReply()
{
    if (sim::VirtualDevice* device = target()) {
        auto tag = static_cast<std::uint8_t>(noReplyRequest_->currentData().toUInt());
        device->probe()->faults().inject(sim::Fault::NoReply, 1, tag);
        say(tr("Armed: no reply to the next %1 request.").arg(noReplyRequest_->currentText()));
    }
}

void VirtualBench::armBusyForever()
{
    if (sim::VirtualDevice* device = target()) {
        device->probe()->faults().inject(sim::Fault::Busy, sim::always, loaderTagConnect);
        say(tr("Armed: every connect is answered busy."));
    }
}

void VirtualBench::armCorruptChecksum()
{
    if (sim::VirtualDevice* device = target()) {
        device->probe()->faults().inject(sim::Fault::CorruptChecksum, 1, loaderTagCheckMemory);
        say(tr("Armed: the next checksum reply is corrupt."));
    }
}

void VirtualBench::armUnplug()
{
    if (sim::VirtualDevice* device = target()) {
        device->probe()->unplugAfter(static_cast<std::uint32_t>(unplugAfter_->value()));
        say(tr("Armed: the probe unplugs itself after %1 more requests.").arg(unplugAfter_->value()));
    }
}

void VirtualBench::clearFaults()
{
    if (sim::VirtualDevice* device = target()) {
        device->probe()->faults().clear();
        device->probe()->unplugAfter(0);
        say(tr("Faults cleared."));
    }
}

// Updates rows in place instead of rebuilding the list, which would lose the selection and scroll
// position twice a second.
void VirtualBench::refresh()
{
    int row = list_->currentRow();
    // takeItem() gives up the list's ownership of the item, so it has to be deleted here.
    while (list_->count() > static_cast<int>(probes_.size()))
        delete list_->takeItem(list_->count() - 1);
    for (std::size_t i = 0; i < probes_.size(); ++i) {
        QString line = describe(*probes_[i]);
        if (static_cast<int>(i) < list_->count()) {
            // Sets the text only when it differs, which spares the list a repaint on each tick
            // where nothing has changed.
            if (list_->item(static_cast<int>(i))->text() != line)
                list_->item(static_cast<int>(i))->setText(line);
        } else {
            list_->addItem(line);
        }
    }
    // Puts the earlier selection back in case changing the rows moved it, since target() depends
    // on the current row.
    if (row >= 0 && row < list_->count())
        list_->setCurrentRow(row);
}

void VirtualBench::say(const QString& text) { note_->setText(text); }
