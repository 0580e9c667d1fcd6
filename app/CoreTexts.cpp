#include "app/CoreTexts.h"

#include "update/FirmwarePackages.h"
#include "update/InstallProgress.h"

#include <QCoreApplication>

#include <array>
#include <cstring>

namespace {

// Every phrase the core can hand the window, for lupdate; the core raises and returns them in
// English, and they are translated here, where they are shown. The phase prefixes come first:
// a failure's message is its phase's prefix followed by the cause.
[[maybe_unused]] constexpr std::array phrases{
    QT_TRANSLATE_NOOP("CoreText", "Erase failed : "),
    QT_TRANSLATE_NOOP("CoreText", "Download failed : "),
    QT_TRANSLATE_NOOP("CoreText", "Verify failed : "),
    QT_TRANSLATE_NOOP("CoreText", "No devices connected, attach the Quorvex you wish to configure."),
    QT_TRANSLATE_NOOP("CoreText", "Multiple devices connected, attach only one Quorvex."),
    QT_TRANSLATE_NOOP("CoreText", "The attached Quorvex is not supported by Quorvex Update."),
    QT_TRANSLATE_NOOP("CoreText", "Device ready."),
    QT_TRANSLATE_NOOP("CoreText", "Erasing memory, do not remove Quorvex"),
    QT_TRANSLATE_NOOP("CoreText", "Downloading firmware, do not remove Quorvex"),
    QT_TRANSLATE_NOOP("CoreText", "Verifying firmware"),
    QT_TRANSLATE_NOOP("CoreText", "Not Installed"),
    QT_TRANSLATE_NOOP("CoreText", "Invalid Firmware Image"),
    QT_TRANSLATE_NOOP("CoreText", "Cannot get USB device info list"),
    QT_TRANSLATE_NOOP("CoreText", "Cannot initialise LibUSB, check that it has been installed."),
    QT_TRANSLATE_NOOP("CoreText",
                      "Cannot install filter device driver - you must be logged in as an Administrator to do this"),
    QT_TRANSLATE_NOOP("CoreText", "Cannot set latency timer"),
    QT_TRANSLATE_NOOP("CoreText", "Cannot set reset on pipe"),
    QT_TRANSLATE_NOOP("CoreText", "SetupDiCallClassInstaller() failed"),
    QT_TRANSLATE_NOOP("CoreText", "SetupDiSetClassInstallParams() failed"),
    QT_TRANSLATE_NOOP("CoreText", "SetupDiSetDeviceRegistryProperty() failed"),
    QT_TRANSLATE_NOOP("CoreText", "cannot claim USB interface"),
    QT_TRANSLATE_NOOP("CoreText", "cannot create in overlapped event"),
    QT_TRANSLATE_NOOP("CoreText", "cannot create out overlapped event"),
    QT_TRANSLATE_NOOP("CoreText", "cannot find WinUSB entry points"),
    QT_TRANSLATE_NOOP("CoreText", "cannot get USB descriptors"),
    QT_TRANSLATE_NOOP("CoreText", "cannot initialise WinUSB interface"),
    QT_TRANSLATE_NOOP("CoreText", "cannot load WinUSB library"),
    QT_TRANSLATE_NOOP("CoreText", "cannot open LibUsb driver - try re-connecting the USB device"),
    QT_TRANSLATE_NOOP("CoreText", "cannot open WinUSB device"),
    QT_TRANSLATE_NOOP("CoreText", "cannot open device driver"),
    QT_TRANSLATE_NOOP("CoreText",
                      "cannot open device driver: a probe behind an FTDI bridge is reached through its maker's driver only"),
    QT_TRANSLATE_NOOP("CoreText", "cannot purge RX"),
    QT_TRANSLATE_NOOP("CoreText", "cannot purge TX"),
    QT_TRANSLATE_NOOP("CoreText", "cannot set USB configuration"),
    QT_TRANSLATE_NOOP("CoreText", "cannot set bit mode"),
    QT_TRANSLATE_NOOP("CoreText", "connect failed"),
    QT_TRANSLATE_NOOP("CoreText", "connect failed, unexpected tag returned"),
    QT_TRANSLATE_NOOP("CoreText", "connect stopped"),
    QT_TRANSLATE_NOOP("CoreText", "crc check mismatch"),
    QT_TRANSLATE_NOOP("CoreText", "device already in use"),
    QT_TRANSLATE_NOOP("CoreText", "disconnect failed"),
    QT_TRANSLATE_NOOP("CoreText", "disconnect failed, unexpected tag returned"),
    QT_TRANSLATE_NOOP("CoreText", "get loader info failed, unexpected tag returned"),
    QT_TRANSLATE_NOOP("CoreText", "hardware error: target JTAG adapter data link read timed out"),
    QT_TRANSLATE_NOOP("CoreText", "memory erase failed"),
    QT_TRANSLATE_NOOP("CoreText", "memory erase failed, unexpected tag returned"),
    QT_TRANSLATE_NOOP("CoreText", "memory write failed"),
    QT_TRANSLATE_NOOP("CoreText", "memory write failed, unexpected tag returned"),
    QT_TRANSLATE_NOOP("CoreText", "read operation failed"),
    QT_TRANSLATE_NOOP("CoreText", "read operation failed (GetOverlappedResult)"),
    QT_TRANSLATE_NOOP("CoreText", "read operation failed (I/O pending)"),
    QT_TRANSLATE_NOOP("CoreText", "read operation timed out"),
    QT_TRANSLATE_NOOP("CoreText", "write operation failed"),
    QT_TRANSLATE_NOOP("CoreText", "write operation timed out"),
    QT_TRANSLATE_NOOP("CoreText", "write timed out"),
    // Why a firmware package is not opened: a refusal, for an unreadable one its defect after it.
    QT_TRANSLATE_NOOP("CoreText", "not a readable firmware package"),
    QT_TRANSLATE_NOOP("CoreText", "the package is not signed"),
    QT_TRANSLATE_NOOP("CoreText", "the package's signature does not match its contents"),
    QT_TRANSLATE_NOOP("CoreText", "the package is signed by a key this program does not trust"),
    QT_TRANSLATE_NOOP("CoreText", "the package is signed by a revoked key"),
    QT_TRANSLATE_NOOP("CoreText", "the package is for a model this program does not know"),
    QT_TRANSLATE_NOOP("CoreText", "the package is for another model"),
    QT_TRANSLATE_NOOP("CoreText", "the package's image does not match its manifest"),
    QT_TRANSLATE_NOOP("CoreText", "the package's image does not fit the probe's memory"),
    QT_TRANSLATE_NOOP("CoreText", "the package's security version is below the model's floor"),
    QT_TRANSLATE_NOOP("CoreText", "the package needs a newer version of this program"),
    QT_TRANSLATE_NOOP("CoreText", "the firmware is older than the installed firmware (--allow-older installs it)"),
    QT_TRANSLATE_NOOP("CoreText", "not a regular file"),
    QT_TRANSLATE_NOOP("CoreText", "the file cannot be read"),
    QT_TRANSLATE_NOOP("CoreText", "too large"),
    QT_TRANSLATE_NOOP("CoreText", "not a package archive"),
    QT_TRANSLATE_NOOP("CoreText", "a damaged member header"),
    QT_TRANSLATE_NOOP("CoreText", "a member name with a path"),
    QT_TRANSLATE_NOOP("CoreText", "an unknown member"),
    QT_TRANSLATE_NOOP("CoreText", "a member given twice"),
    QT_TRANSLATE_NOOP("CoreText", "a missing member"),
    QT_TRANSLATE_NOOP("CoreText", "the file is cut short"),
    QT_TRANSLATE_NOOP("CoreText", "data after the archive's end"),
    QT_TRANSLATE_NOOP("CoreText", "a bad manifest"),
    QT_TRANSLATE_NOOP("CoreText", "an unknown manifest key"),
    QT_TRANSLATE_NOOP("CoreText", "the manifest's sizes are not the members'"),
};

QString latin1(const std::string& text)
{
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// A phrase of the list in the user's language; any other text as it came.
QString translated(const std::string& text)
{
    const QString source = latin1(text);
    // Only a translation found counts: the source handed back untranslated would be read as
    // UTF-8, and the core's texts are Latin-1.
    QString shown = QCoreApplication::translate(coreTextContext, text.c_str());
    return shown == QString::fromUtf8(text.c_str()) ? source : shown;
}

} // namespace

QString shownCoreText(const std::string& text)
{
    for (int phase = 0; phase <= static_cast<int>(InstallPhase::Disconnecting); ++phase) {
        const char* prefix = phaseText(static_cast<InstallPhase>(phase)).errorPrefix;
        const std::size_t length = std::strlen(prefix);
        if (length != 0 && text.compare(0, length, prefix) == 0)
            return translated(prefix) + shownCoreText(text.substr(length));
    }
    return translated(text);
}

QString shownPackageReason(const PackageCheck& check)
{
    const std::string reason = check.reason();
    const std::string refusal = refusalText(check.refusal);
    const std::string defect = std::string(": ") + defectText(check.defect);
    if (check.refusal != PackageRefusal::Unreadable || reason.compare(0, refusal.size() + defect.size(), refusal + defect) != 0)
        return translated(reason);
    // What follows the defect is the file's own bytes, shown as they are.
    return translated(refusal) + QStringLiteral(": ") + translated(defectText(check.defect)) +
           latin1(reason.substr(refusal.size() + defect.size()));
}
