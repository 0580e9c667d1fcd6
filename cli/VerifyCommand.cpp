#include "cli/VerifyCommand.h"

#include "cli/DeviceText.h"
#include "cli/DoctorCommand.h"
#include "cli/ProbePage.h"
#include "cli/JsonText.h"
#include "cli/ProbeSelection.h"
#include "link/HException.h"
#include "update/ModelCatalogue.h"
#include "update/ProbeSession.h"

#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace cli {
namespace {

// Eight digits with leading zeros, so that 0x1a2b reads 0x00001a2b and two checksums line up digit
// by digit.
std::string checksumText(std::uint32_t checksum)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", checksum);
    return text;
}

// One probe's verification as it is told.
struct Verdict {
    DeviceRecord device;
    std::string model;           // empty: not supported
    std::string installed;       // the installed version's text, when the loader was read
    std::string carried;
    // Whether this is set is what the output goes by: with it the result is a match or a
    // difference, without it the message is told.
    std::optional<ImageComparison> comparison;
    std::string message;         // why there is no comparison
    int status = exitSuccess;
};

// Fills the verdict step by step and returns at the first obstacle, so a failed probe still
// reports what was learned up to there. An HException from opening or verifying ends up in the
// verdict, and the remaining probes still get their turn.
Verdict verifyOne(const DeviceRecord& device)
{
    Verdict verdict;
    verdict.device = device;
    const FirmwareCatalogueEntry* entry = modelEntryFor(device);
    if (!entry) {
        verdict.message = statusPhrase(ProbeSituation::Unsupported);
        verdict.status = exitUnsupported;
        return verdict;
    }
    verdict.model = entry->modelName;
    verdict.carried = carriedVersion(*entry);
    // The optional lets the session be built inside the try block and used after it. It is closed
    // when this function returns, before the next probe is opened.
    std::optional<ProbeSession> page;
    try {
        page.emplace(device, *entry);
    } catch (const HException& error) {
        verdict.message = error.message();
        verdict.status = exitProbeUnreadable;
        return verdict;
    }
    verdict.installed = page->installedVersion();
    // Tested only after the probe was read, so the installed version is reported even when there
    // is no sound image to compare with. The text in `carried` then serves as the message.
    if (!carriedImageSound(*entry)) {
        verdict.message = verdict.carried;
        verdict.status = exitInstallFailed;
        return verdict;
    }
    try {
        verdict.comparison = page->verify();
        // Takes the session's record of the device in place of the one passed in; when verify()
        // throws, the earlier one stays.
        verdict.device = page->device();
    } catch (const HException& error) {
        verdict.message = error.message();
        verdict.status = exitInstallFailed;
        return verdict;
    }
    verdict.status = verdict.comparison->matches() ? exitSuccess : exitImageDiffers;
    return verdict;
}

// The serial number and the installed version come from the device and go through shownText before
// they reach the terminal.
std::string plainLine(const Verdict& v)
{
    const std::string serial = v.device.serialNumber.empty() ? "(no serial number)" : shownText(v.device.serialNumber);
    if (!v.comparison)
        return serial + "  " + (v.model.empty() ? std::string("not supported") : v.model) + "  " + v.message;
    const ImageComparison& c = *v.comparison;
    if (c.matches())
        return v.model + ' ' + serial + " holds the carried firmware " + v.carried + " (checksum " +
               checksumText(c.carriedChecksum) + ").";
    return v.model + ' ' + serial + " differs from the carried firmware " + v.carried + ": checksum " +
           checksumText(c.installedChecksum) + " on the probe, " + checksumText(c.carriedChecksum) +
           " carried (installed: " + shownText(v.installed) + ").";
}

std::string jsonObject(const Verdict& v)
{
    auto textOrNull = [](const std::string& text) { return text.empty() ? std::string("null") : jsonString(text); };
    // A comparison decides the word by itself; the status is consulted only when there is none.
    // Every key is written in either case, with null where nothing is known.
    const char* result = v.comparison ? (v.comparison->matches() ? "matches" : "differs")
                         : v.status == exitUnsupported ? "not supported"
                                                       : "failed";
    std::string out = "{\"serialNumber\": " + jsonString(v.device.serialNumber) + ", \"model\": " + textOrNull(v.model) +
                      ", \"devicePath\": " + jsonString(v.device.devicePath) + ", \"result\": " + jsonString(result) +
                      ", \"installed\": " + textOrNull(v.installed) + ", \"carried\": " + textOrNull(v.carried) +
                      ", \"probeChecksum\": " +
                      (v.comparison ? jsonString(checksumText(v.comparison->installedChecksum)) : std::string("null")) +
                      ", \"carriedChecksum\": " +
                      (v.comparison ? jsonString(checksumText(v.comparison->carriedChecksum)) : std::string("null")) +
                      ", \"message\": " + textOrNull(v.message) + "}";
    return out;
}

// Failures first, then a differing image: what a script most needs to hear.
int worst(int a, int b)
{
    // Ranks the statuses instead of comparing their numbers. On a tie the earlier one stays: an
    // unreadable probe followed by a failed verification both rank 3, so the result is
    // exitProbeUnreadable.
    auto rank = [](int status) {
        switch (status) {
        case exitSuccess:
            return 0;
        case exitUnsupported:
            return 1;
        case exitImageDiffers:
            return 2;
        default:
            return 3;
        }
    };
    return rank(b) > rank(a) ? b : a;
}

} // namespace

int verifyProbes(const Options& options, Console& console)
{
    std::vector<DeviceRecord> probes;
    if (options.all) {
        probes = probesAtPaths(options.paths);
        if (probes.empty()) {
            console.err << statusPhrase(ProbeSituation::NoProbe) << '\n' << doctorHint << '\n';
            return exitNoProbe;
        }
    } else {
        Choice choice = chooseProbe(options, console);
        if (!choice.device)
            return choice.status;
        probes.push_back(*choice.device);
    }

    std::vector<Verdict> verdicts;
    int status = exitSuccess;
    // Remembers whether at least one probe had a known model. With --all, one matching and one
    // unsupported probe end in success, while a set of nothing but unsupported probes keeps
    // exitUnsupported.
    bool anySupported = false;
    for (const DeviceRecord& probe : probes) {
        verdicts.push_back(verifyOne(probe));
        const Verdict& v = verdicts.back();
        anySupported = anySupported || !v.model.empty();
        status = worst(status, v.status);
        if (options.json)
            continue;
        // A comparison is a result and goes to the output, whether it matches or not. With --all a
        // failure goes there too, so that each probe has its line; for a single probe it is an
        // error message.
        if (v.comparison)
            console.out << plainLine(v) << '\n';
        else if (options.all)
            console.out << plainLine(v) << '\n';
        else {
            console.err << v.message << '\n';
            // The hint is added only when the probe could not be opened and the message is about
            // reaching it.
            if (v.status == exitProbeUnreadable && aboutReachingTheProbe(v.message))
                console.err << doctorHint << '\n';
        }
        // Shows each result before the next probe is started, even when the output is a pipe or a
        // file.
        console.out.flush();
    }
    if (options.json) {
        if (options.all) {
            console.out << '[';
            // The comma comes before each object but the first, so the array has none at its end.
            for (std::size_t i = 0; i < verdicts.size(); ++i)
                console.out << (i ? ",\n " : "\n ") << jsonObject(verdicts[i]);
            console.out << "\n]\n";
        } else {
            // Without --all exactly one probe was chosen above, so there is a first verdict to
            // print.
            console.out << jsonObject(verdicts.front()) << '\n';
        }
    }
    // With --all a probe the updater does not know is only told of, as install --all does.
    if (options.all && status == exitUnsupported && anySupported)
        status = exitSuccess;
    return status;
}

} // namespace cli
