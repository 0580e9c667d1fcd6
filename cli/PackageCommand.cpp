#include "cli/PackageCommand.h"

#include "cli/DeviceText.h"
#include "cli/JsonText.h"

#include <ostream>
#include <string>

namespace cli {

int packageExitStatus(PackageRefusal refusal)
{
    switch (refusal) {
    case PackageRefusal::None:
        return exitSuccess;
    case PackageRefusal::Unreadable:
        return exitPackageUnreadable;
    case PackageRefusal::Unsigned:
        return exitPackageUnsigned;
    case PackageRefusal::BadSignature:
        return exitPackageBadSignature;
    case PackageRefusal::UnknownKey:
        return exitPackageUnknownKey;
    case PackageRefusal::RevokedKey:
        return exitPackageRevokedKey;
    case PackageRefusal::UnknownModel:
    case PackageRefusal::OtherModel:
        return exitPackageOtherModel;
    case PackageRefusal::ImageMismatch:
        return exitPackageImageMismatch;
    case PackageRefusal::TooLarge:
        return exitPackageTooLarge;
    case PackageRefusal::BelowFloor:
        return exitPackageBelowFloor;
    case PackageRefusal::ProgramTooOld:
        return exitPackageNewerProgram;
    case PackageRefusal::Older:
        return exitOlderFirmware;
    }
    return exitPackageUnreadable;
}

std::string olderFirmwareText(const std::string& probe, const std::string& installed, const std::string& offered)
{
    return probe + " holds " + shownText(installed) + ", newer than " + shownText(offered)
        + ": nothing installed (--allow-older installs it).";
}

int showPackage(const Options& options, Console& console, const PackageCheck& check)
{
    const OpenedPackage* opened = check.opened.get();
    const bool taken = check.refusal == PackageRefusal::None;
    const std::string verdict = taken ? "trusted" : check.reason();
    std::ostream& out = console.out;
    const std::string path = options.package.value_or("");
    if (options.json) {
        auto textOrNull = [](const std::string& text) { return text.empty() ? std::string("null") : jsonString(text); };
        out << "{\"package\": " << jsonString(path) << ", \"trusted\": " << (taken ? "true" : "false")
            << ", \"verdict\": " << jsonString(verdict);
        if (opened) {
            const PackageManifest& m = opened->package.manifest;
            out << ",\n \"manifest\": {\"model\": " << jsonString(m.model) << ", \"product\": " << m.product
                << ", \"version\": " << jsonString(m.version) << ", \"securityVersion\": " << m.securityVersion
                << ", \"minProgram\": " << jsonString(m.minProgram) << ", \"keyId\": " << jsonString(m.keyId)
                << ", \"created\": " << jsonString(m.created) << ", \"imageSize\": " << m.imageSize
                << ", \"notesSize\": " << m.notesSize << '}' << ",\n \"signer\": "
                << (opened->signer ? "{\"name\": " + jsonString(opened->signer->name) + ", \"origin\": "
                                         + jsonString(opened->signer->origin) + "}"
                                   : std::string("null"));
            if (options.notes)
                out << ",\n \"releaseNotes\": "
                    << textOrNull(std::string(opened->package.notes.begin(), opened->package.notes.end()));
        }
        out << "}\n";
        return packageExitStatus(check.refusal);
    }
    out << "Package:            " << shownText(path) << '\n';
    if (opened) {
        const PackageManifest& m = opened->package.manifest;
        const std::string model = opened->model ? std::string(opened->entry.modelName) : shownText(m.model);
        out << "Model:              " << model << " (product " << m.product << ")\n"
            << "Firmware:           " << shownText(m.version) << '\n'
            << "Security version:   " << m.securityVersion << '\n'
            << "Needs program:      " << shownText(m.minProgram) << " or later (this is " << programVersion() << ")\n"
            << "Created:            " << shownText(m.created) << '\n'
            << "Signing key:        " << m.keyId << '\n'
            << "Signed by:          "
            << (opened->signer ? std::string(opened->signer->name) + " (" + std::string(opened->signer->origin) + " key)"
                               : std::string("nobody this program trusts"))
            << '\n';
    }
    out << "Verdict:            " << verdict << '\n';
    if (opened && options.notes) {
        // Line by line: the notes come from outside, and only their line ends may reach the terminal.
        const std::string notes(opened->package.notes.begin(), opened->package.notes.end());
        out << '\n';
        for (std::size_t at = 0; at < notes.size();) {
            std::size_t end = notes.find('\n', at);
            if (end == std::string::npos)
                end = notes.size();
            std::string line = notes.substr(at, end - at);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            out << shownText(line) << '\n';
            at = end + 1;
        }
    }
    return packageExitStatus(check.refusal);
}

} // namespace cli
