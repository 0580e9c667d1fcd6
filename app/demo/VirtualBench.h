#pragma once

#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QSpinBox;
class QTimer;

namespace sim {
class VirtualDevice;
class VirtualWorld;
} // namespace sim

// The demo's bench: plugs virtual probes into the world the updater polls and arms their faults.
class VirtualBench : public QWidget {
    Q_OBJECT

public:
    explicit VirtualBench(sim::VirtualWorld& world, QWidget* parent = nullptr);

    // Places the bench beside `window`; where the screen is too narrow for both, moves the
    // window aside to make room.
    void placeBeside(QWidget& window);

    // The entries of the model box, in order.
    QStringList modelChoices() const;

private:
    void buildForm();
    void modelChanged();
    void plugIn(int count);
    void unplugSelected();
    void plugSelectedBackIn();
    void armNoReply();
    void armBusyForever();
    void armCorruptChecksum();
    void armUnplug();
    void clearFaults();
    void refresh();
    // The probe the fault buttons act on: the one selected, else the last plugged in.
    sim::VirtualDevice* target();
    void say(const QString& text);

    sim::VirtualWorld& world_;
    std::vector<sim::VirtualDevice*> probes_;

    QComboBox* model_ = nullptr;
    QLineEdit* serial_ = nullptr;
    QComboBox* firmware_ = nullptr;
    QListWidget* list_ = nullptr;
    QComboBox* noReplyRequest_ = nullptr;
    QSpinBox* unplugAfter_ = nullptr;
    QLabel* note_ = nullptr; // a StatusLine
    QTimer* refreshTimer_ = nullptr;
};
