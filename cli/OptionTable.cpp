#include "cli/OptionTable.h"

#include "firmware/ImageHeader.h"

#include <string_view>
#include <utility>

namespace cli {
namespace {

// "A:B" as A and, when there is a colon, B.
std::pair<std::string, std::optional<std::string>> splitAtColon(const std::string& text)
{
    std::size_t colon = text.find(':');
    if (colon == std::string::npos)
        return {text, std::nullopt};
    return {text.substr(0, colon), text.substr(colon + 1)};
}

// "N" for a count of 1 or more that fits 32 bits.
std::optional<std::uint32_t> positiveCount(const std::string& text)
{
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    std::uint32_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (n == 0)
        return std::nullopt;
    return n;
}

// Whether a number of the version is written with a leading zero: "2.014" could mean 2.14 or
// 2.0.14, and a check must not guess which.
bool leadingZero(std::string_view version)
{
    const std::size_t dot = version.find('.');
    const std::string_view minor = dot == std::string_view::npos ? std::string_view() : version.substr(dot + 1);
    return (dot > 1 && version.front() == '0') || (minor.size() > 1 && minor.front() == '0');
}

void takeMinVersion(Options& options, const OptionGiven& given, std::string& error)
{
    std::optional<FirmwareVersion> version = parseFirmwareVersion(given.value);
    if (version && !leadingZero(given.value))
        options.minVersion = *version;
    else
        error = "--min-version wants a firmware version such as 2.14";
}

void takeAccess(Options& options, const OptionGiven& given, std::string& error)
{
    // Two ways of opening would leave one silently unused.
    if (options.access)
        error = "--access is given once";
    else if (given.value == "native")
        options.access = ProbeAccess::Native;
    else if (given.value == "winusb")
        options.access = ProbeAccess::WinUsb;
    else if (given.value == "libusb")
        options.access = ProbeAccess::Libusb;
    else
        error = "--access wants native, winusb or libusb";
}

void takeOnce(Options& options, const OptionGiven&, std::string& error)
{
    if (options.count)
        error = "--once and --count are one choice";
    options.count = 1;
}

void takeCount(Options& options, const OptionGiven& given, std::string& error)
{
    if (options.count)
        error = "--once and --count are one choice";
    else if (std::optional<std::uint32_t> n = positiveCount(given.value))
        options.count = *n;
    else
        error = "--count wants a number of probes from 1 on";
}

void takeVirtual(Options& options, const OptionGiven& given, std::string&)
{
    auto [model, serial] = splitAtColon(given.value);
    options.virtualProbes.push_back({model, serial});
}

// "KIND[:ARGUMENT][@SERIAL]": kinds and arguments hold no "@", a serial number may.
void takeFault(Options& options, const OptionGiven& given, std::string&)
{
    std::optional<std::string> serial;
    std::string fault = given.value;
    if (std::size_t at = fault.find('@'); at != std::string::npos) {
        serial = fault.substr(at + 1);
        fault.resize(at);
    }
    auto [kind, argument] = splitAtColon(fault);
    options.faults.push_back({kind, argument, serial});
}

void takeOnDone(Options& options, const OptionGiven& given, std::string& error)
{
    if (given.words.empty() || given.words.front().empty())
        error = "--on-done needs a program";
    else if (!options.station.onDone.empty())
        error = "--on-done is given once";
    options.station.onDone = given.words;
}

void takeOnDoneTimeout(Options& options, const OptionGiven& given, std::string& error)
{
    std::uint32_t seconds = 0;
    bool number = given.value.size() <= 6;
    for (char c : given.value) {
        number = number && c >= '0' && c <= '9';
        seconds = seconds * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (!number || seconds == 0)
        error = "--on-done-timeout wants a number of seconds from 1 to 999999";
    else
        options.station.onDoneTimeoutSeconds = seconds;
}

// The options of quorvex-update-cli. A new option is one entry here, where --help and the manual
// are to list it, plus its handling: the `take` that stores it in `Options` (a member there for
// it), and any rule between it and other options in `mismatch` (cli/CommandLine.cpp) or
// `stationMismatch`. The parser, the check that it fits the command (`commands`), --help, the
// bash completion and the manual's OPTIONS section are made from the entry.
constexpr OptionSpec options[] = {
    {
        .name = "--all",
        .takes = Takes::Nothing,
        .commands = onInstall | onVerify,
        .help = R"help(install, verify: every attached supported probe at once)help",
        .manual = R"man(.B \-\-all
.BR install ", " verify :
every attached supported probe at once.)man",
        .take = [](Options& o, const OptionGiven&, std::string&) { o.all = true; },
    },
    {
        .name = "--serial",
        .takes = Takes::Value,
        .valueName = "S",
        .commands = onInfo | onInstallOne | onVerifyOne | onCheck,
        .help = R"help(the probe with serial number S; needed when several are attached)help",
        .manual = R"man(.BI \-\-serial " S"
The probe with serial number
.IR S ;
needed when several are attached.)man",
        .completes = Completes::Serials,
        .take = [](Options& o, const OptionGiven& g, std::string&) { o.serial = g.value; },
    },
    {
        .name = "--path",
        .takes = Takes::Value,
        .valueName = "P",
        .commands = onInfo | onInstall | onVerify | onCheck | onWatch,
        .help = R"help(only the probe(s) plugged in at USB path P: bus and ports on Linux
(1-4.2, as in /sys/bus/usb/devices), the location path or the
device path on Windows; repeatable)help",
        .manual = R"man(.BI \-\-path " P"
Only the probe or probes plugged in at USB path
.IR P :
bus and ports on Linux, as
.I /sys/bus/usb/devices
names them
.RB ( 1\-4.2 ),
the location path or the device path on Windows.
The option may be given more than once.)man",
        .take = [](Options& o, const OptionGiven& g, std::string&) { o.paths.push_back(g.value); },
    },
    {
        .name = "--yes",
        .alias = "-y",
        .takes = Takes::Nothing,
        .commands = onInstall,
        .help = R"help(install without asking first)help",
        .manual = R"man(.BR \-\-yes ", " \-y
Install without asking first.)man",
        .take = [](Options& o, const OptionGiven&, std::string&) { o.yes = true; },
    },
    {
        .name = "--notes",
        .takes = Takes::Nothing,
        .commands = onInfo,
        .help = R"help(info: the carried firmware's release notes as well)help",
        .manual = R"man(.B \-\-notes
.BR info :
the carried firmware's release notes as well.)man",
        .take = [](Options& o, const OptionGiven&, std::string&) { o.notes = true; },
    },
    {
        .name = "--json",
        .takes = Takes::Nothing,
        .commands = onList | onInfo | onInstallAll | onVerify | onCheck | onWatch,
        .help = R"help(list, info, verify, check: the result as JSON; install --all, watch: one
JSON object per line per event (arrival, phase, done, failed, skipped,
summary))help",
        .manual = R"man(.B \-\-json
.BR list ", " info ", " verify ", " check :
the result as JSON.
.BR "install \-\-all" ", " watch :
one JSON object per line per event
.RB ( arrival ", " phase ", " done ", " failed ", " skipped ,
then
.BR summary ),
each with the keys event, serial, model, path, phase, versionBefore, versionAfter, bytes,
seconds and message, null where they do not apply; the summary adds probes, done, failed and
skipped, counting probes, not attempts.
A phase event comes as a job enters each phase:
.BR open ", " connect ", " reopen
(a model that re-enumerates as it hands over to its loader),
.B checksum
(without
.BR \-\-force ,
the loader's checksum of a probe whose header is the carried image's),
.BR erase ", " write ", " verify ", " disconnect ;
done and failed carry the phase the job ended in.)man",
        .take = [](Options& o, const OptionGiven&, std::string&) { o.json = true; },
    },
    {
        .name = "--log",
        .takes = Takes::Value,
        .valueName = "FILE",
        .commands = onInstallAll | onWatch,
        .help = R"help(install --all, watch: appends the events to FILE as JSON lines)help",
        .manual = R"man(.BI \-\-log " FILE"
.BR "install \-\-all" ", " watch :
appends the same JSON lines to
.IR FILE ,
each record in one write to the file opened for appending, so a crash loses nothing already
reported; a file that ended mid-line gets a newline first.
A FIFO without a reader is refused.
A failed write is told once with the system's reason; the installations go on and the exit
status is 8 where it would have been 0.)man",
        .completes = Completes::Files,
        .take = [](Options& o, const OptionGiven& g, std::string&) { o.log = g.value; },
    },
    {
        .name = "--capture",
        .takes = Takes::NonEmptyValue,
        .valueName = "FILE",
        .commands = onAnyCommand,
        .help = R"help(every command: writes every USB transfer to the probes to FILE, a pcapng
capture that Wireshark opens, to send with a report)help",
        .manual = R"man(.BI \-\-capture " FILE"
every command: writes every USB transfer to the probes to
.IR FILE ,
a pcapng capture in usbmon's layout that Wireshark opens (see
.BR "SENDING A CAPTURE" ).
A file that cannot be opened or written is told once with the system's reason; the command goes
on without it and its exit status does not change.)man",
        .completes = Completes::Files,
        .take = [](Options& o, const OptionGiven& g, std::string&) { o.capture = g.value; },
    },
    {
        .name = "--replay",
        .takes = Takes::NonEmptyValue,
        .valueName = "FILE",
        .commands = onAnyCommand,
        .help = R"help(every command: runs against virtual probes that answer as the capture
FILE recorded, on a virtual clock; stops at the first transfer the
capture does not hold and shows it (exit status 12))help",
        .manual = R"man(.BI \-\-replay " FILE"
every command: runs against virtual probes that answer exactly as the capture
.I FILE
recorded (their identity, each reply's bytes and status in order, the hand-over to a new device
number), on a virtual clock that follows the capture's timeline.
The first transfer the program sends that the capture does not hold stops the replay: its
packet number in the capture and both byte strings are shown, exit status 12.
A file that is not such a capture (cut short, a link type other than 220, another vendor's
device) is refused with the reason, exit status 2.)man",
        .completes = Completes::Files,
        .take = [](Options& o, const OptionGiven& g, std::string&) { o.replay = g.value; },
    },
    {
        .name = "--force",
        .takes = Takes::Nothing,
        .commands = onInstall | onWatch,
        .help = R"help(install, watch: install into probes that already hold the carried
firmware too; without it such a probe is left alone once its loader's
checksum of the image's range shows the carried image, and counts as done)help",
        .manual = R"man(.B \-\-force
.BR install ", " watch :
installs into probes that already hold the carried firmware too.)man",
        .take = [](Options& o, const OptionGiven&, std::string&) { o.force = true; },
    },
    {
        .name = "--dry-run",
        .takes = Takes::Nothing,
        .commands = onInstall | onWatch,
        .help = R"help(install, watch: lists the probes, reads their loader information and
says what would be done (version now -> carried, or "would skip");
connects to nothing)help",
        .manual = R"man(.B \-\-dry\-run
.BR install ", " watch :
lists the probes, reads their loader information as the window does, and says what would be
done: model, serial number, version now \-> carried, and
.RB \(dq "would install" \(dq
or
.RB \(dq "would skip" \(dq
(foretold from the installed header; the installation itself decides by the loader's checksum).
With
.BR watch ,
it reads
.B \-\-slots
as the watch would (a file it cannot read or parse ends it with status 2) and names the probes
.B \-\-slots\-only
would leave alone.
Its exit status is the one the run would end with: 5 when only unsupported probes are
there, 6 when a probe could not be read or the carried image is unsound.
It never connects, erases or writes;
.B \-\-yes
may be given with it.)man",
        .take = [](Options& o, const OptionGiven&, std::string&) { o.dryRun = true; },
    },
    {
        .name = "--package",
        .takes = Takes::NonEmptyValue,
        .valueName = "FILE",
        .commands = onInfo | onInstall | onVerify | onCheck | onWatch,
        .help = R"help(the firmware package FILE (.qvpkg) in place of the carried firmware, for
probes of its model; it is checked first (signature by a trusted key,
model, version, security floor, program version), and a refused one
changes nothing. info --package shows the package, its signer and the
verdict, no probe needed)help",
        .manual = R"man(.BI \-\-package " FILE"
.BR info ", " install ", " watch ", " verify ", " check :
the signed firmware package
.I FILE
(.qvpkg) in place of the carried firmware, for the probes of its model; probes of other models
are left alone. The package is checked before any probe is touched: a valid signature by a key
this program trusts and that is not revoked, a model of this program, an image whose header
matches the manifest and fits the probe's memory, a security version not below the model's
floor, and a program version not older than the package asks for. A refused package changes
nothing; the exit status says why (13 to 22).
.B info \-\-package
shows the manifest, the signer and the verdict without a probe.)man",
        .completes = Completes::Files,
        .take = [](Options& o, const OptionGiven& g, std::string&) { o.package = g.value; },
    },
    {
        .name = "--allow-older",
        .takes = Takes::Nothing,
        .commands = onInstall | onWatch,
        .help = R"help(install, watch: install firmware older than the installed one too;
without it such a probe is left alone and the program says so)help",
        .manual = R"man(.B \-\-allow\-older
.BR install ", " watch :
installs firmware older than the installed one too (a probe updated by a later release, or a
package of an earlier version). Without it
.B install
refuses such a probe with exit status 23, and
.B install \-\-all
and
.B watch
skip it, saying so.)man",
        .take = [](Options& o, const OptionGiven&, std::string&) { o.allowOlder = true; },
    },
    {
        .name = "--min-version",
        .takes = Takes::Value,
        .valueName = "V",
        .commands = onCheck,
        .help = R"help(check: the version asked for, such as 2.14 (no leading zeros))help",
        .manual = R"man(.BI \-\-min\-version " V"
.BR check :
the version asked for, such as 2.14; a number with a leading zero (2.014) is refused.)man",
        .take = takeMinVersion,
    },
    {
        .name = "--access",
        .takes = Takes::Value,
        .valueName = "A",
        .commands = onInfo | onInstall | onVerify | onCheck | onWatch,
        .help = R"help(how probes are opened: native (the maker's driver), winusb (the system's
generic USB driver) or libusb (the libusb filter driver); without it
as the window opens them.
@PSEUDO_ZLP_MODELS@
@BRIDGED_MODELS@)help",
        .manual = R"man(.BI \-\-access " A"
How probes are opened:
.B native
(the maker's driver@QV_MODEL_PSEUDO_ZLP_MAN@),
.B winusb
(the system's generic USB driver) or
.B libusb
(the libusb filter driver, installed when the probe is not seen through it).
Without it, as the window opens them.
@QV_MODEL_BRIDGED_MAN@
An access path the system lacks (no libusb0.dll, say) gives that link's own message.
Given once.)man",
        .completes = Completes::Words,
        .words = "native winusb libusb",
        .take = takeAccess,
    },
    {
        .name = "--once",
        .takes = Takes::Nothing,
        .commands = onWatch,
        .group = "count",
        .help = R"help(watch: end after the first probe)help",
        .manual = R"man(.B \-\-once
.BR watch :
ends after the first probe.)man",
        .take = takeOnce,
    },
    {
        .name = "--count",
        .takes = Takes::Value,
        .valueName = "N",
        .commands = onWatch,
        .group = "count",
        .help = R"help(watch: end after N probes)help",
        .manual = R"man(.BI \-\-count " N"
.BR watch :
ends after
.I N
probes.)man",
        .take = takeCount,
    },
    {
        .name = "--slots",
        .takes = Takes::NonEmptyValue,
        .valueName = "FILE",
        .commands = onWatch,
        .group = "station",
        .help = R"help(watch: names the USB ports of a station, one line per slot: the port
(bus and ports on Linux, 1-4.2; the location path on Windows) and a
label; every line, event and record then carries the slot's label,
"?" at a port the file does not name)help",
        .manual = R"man(.BI \-\-slots " FILE"
.BR watch :
names the USB ports of a production station, one line per slot: the port (bus and ports on
Linux,
.BR 1\-4.2 ;
the location path on Windows) and a label.
Every line, event and record then carries the slot's label;
.B ?
for a probe at a port the file does not name.
It is a text file (UTF-8, with or without a byte-order mark) of at most 1 MiB; a folder, a FIFO,
a device or a larger file is refused, and a malformed file is named with its line and column;
nothing starts then.)man",
        .completes = Completes::Files,
        .take = [](Options& o, const OptionGiven& g, std::string&) { o.station.slots = g.value; },
    },
    {
        .name = "--slots-only",
        .takes = Takes::Nothing,
        .commands = onWatch,
        .group = "station",
        .help = R"help(watch: leaves a probe at a port the slots file does not name alone)help",
        .manual = R"man(.B \-\-slots\-only
.BR watch :
leaves a probe at a port that
.B \-\-slots
does not name alone, with a line that says so.)man",
        .take = [](Options& o, const OptionGiven&, std::string&) { o.station.slotsOnly = true; },
    },
    {
        .name = "--learn-slots",
        .takes = Takes::NonEmptyValue,
        .valueName = "FILE",
        .commands = onWatch,
        .group = "station",
        .help = R"help(watch: plug one probe into each slot in turn and type its label
(Enter: the next number); FILE is written when it ends (Ctrl+C,
Ctrl+D, --count N). Installs nothing)help",
        .manual = R"man(.BI \-\-learn\-slots " FILE"
.BR watch :
plug one probe into each slot in turn and type its label, or press Enter for the next number;
.I FILE
is written whole when it ends (Ctrl+C, Ctrl+D at a question, or
.BR \-\-count );
Ctrl+C at a question takes no label for that slot.
Whether
.I FILE
can be written is checked before the first question.
Installs nothing.)man",
        .completes = Completes::Files,
        .take = [](Options& o, const OptionGiven& g, std::string&) { o.station.learnSlots = g.value; },
    },
    {
        .name = "--station",
        .takes = Takes::NonEmptyValue,
        .valueName = "NAME",
        .commands = onWatch,
        .group = "station",
        .help = R"help(watch: the station's name in each record)help",
        .manual = R"man(.BI \-\-station " NAME"
.BR watch :
the station's name in each unit's record; on the terminal it is shown escaped, as a probe's texts
are.)man",
        .take = [](Options& o, const OptionGiven& g, std::string&) { o.station.station = g.value; },
    },
    {
        .name = "--csv",
        .takes = Takes::NonEmptyValue,
        .valueName = "FILE",
        .commands = onWatch,
        .group = "station",
        .help = R"help(watch: appends one CSV row per unit to FILE (a header row first))help",
        .manual = R"man(.BI \-\-csv " FILE"
.BR watch :
appends one CSV row per unit to
.I FILE
(a header row first when it is new), each flushed to the disk before the unit is shown done.)man",
        .completes = Completes::Files,
        .take = [](Options& o, const OptionGiven& g, std::string&) { o.station.csv = g.value; },
    },
    {
        .name = "--on-done",
        .takes = Takes::Program,
        .valueName = "PROGRAM [ARG...]",
        .commands = onWatch,
        .group = "station",
        .help = R"help(watch: runs PROGRAM after each unit, its arguments up to a lone
"--"; directly, never through a
shell; the unit's fields in QV_SLOT, QV_SERIAL, QV_MODEL,
QV_VERSION_BEFORE, QV_VERSION_AFTER, QV_RESULT, QV_MESSAGE, QV_STATION)help",
        .manual = R"man(\fB\-\-on\-done\fR \fIPROGRAM\fR [\fIARG\fR...]
.BR watch :
runs
.I PROGRAM
with its arguments, up to a lone
.BR \-\- ,
after each unit, directly, never through a shell, with the unit's fields in the environment
variables QV_SLOT, QV_SERIAL, QV_MODEL, QV_VERSION_BEFORE, QV_VERSION_AFTER, QV_RESULT,
QV_MESSAGE and QV_STATION; no text of a probe is put into its command line.)man",
        .completes = Completes::Programs,
        .take = takeOnDone,
    },
    {
        .name = "--on-done-timeout",
        .takes = Takes::NonEmptyValue,
        .valueName = "SECONDS",
        .commands = onWatch,
        .group = "station",
        .help = R"help(watch: kills the program and what it started after SECONDS (30))help",
        .manual = R"man(.BI \-\-on\-done\-timeout " SECONDS"
.BR watch :
kills the program and every process it started after
.I SECONDS
(30 when not given), on Linux those that left its process group or session too; its failure or
time-out goes into the unit's record and on screen.)man",
        .take = takeOnDoneTimeout,
    },
    {
        .name = "--virtual",
        .takes = Takes::Value,
        .valueName = "MODEL[:SERIAL]",
        .commands = onAnyCommand,
        .help = R"help(a virtual probe instead of the system's: @VIRTUAL_MODELS@,
running firmware one version older than the carried one; repeatable.
Runs on the real clock over a USB full-speed wire model, each probe on
a wire of its own.)help",
        .manual = R"man(\fB\-\-virtual\fR \fIMODEL\fR[\fB:\fISERIAL\fR]
A virtual probe instead of the system's:
@QV_MODEL_KEYS_MAN@
running firmware one version older than the carried one.
It runs on the real clock over a USB full-speed wire model, each probe on a wire of its own.
The option may be given more than once.)man",
        .completes = Completes::Models,
        .take = takeVirtual,
    },
    {
        .name = "--fault",
        .takes = Takes::Value,
        .valueName = "KIND[@SERIAL]",
        .commands = onAnyCommand,
        .help = R"help(arms a fault in every virtual probe, or in the one with serial number
SERIAL; repeatable:
no-reply[:REQUEST], wrong-tag[:REQUEST], status-zero[:REQUEST]
  the first such request (connect, erase, write, verify, disconnect
  or info; write when not given) gets no answer, a wrong tag or
  status 0. Without an answer the link waits out its 60 s time-out.
corrupt-checksum  the first verified piece answers a wrong checksum
busy              every connect is answered busy
unplug[:N]        the probe leaves the bus after N more answers (10)
in-use            the probe is held by another program)help",
        .manual = R"man(\fB\-\-fault\fR \fIKIND\fR[\fB@\fISERIAL\fR]
Arms a fault in every virtual probe, or in the one with serial number
.IR SERIAL ;
needs
.B \-\-virtual
and may be given more than once.
.I KIND
is one of:
.RS
.TP
\fBno\-reply\fR[\fB:\fIREQUEST\fR], \fBwrong\-tag\fR[\fB:\fIREQUEST\fR], \fBstatus\-zero\fR[\fB:\fIREQUEST\fR]
The first such request
.RB ( connect ", " erase ", " write ", " verify ", " disconnect " or " info ;
.B write
when not given) gets no answer, a wrong tag or status 0.
Without an answer the link waits out its 60 s time-out, as it would with a real probe.
.TP
.B corrupt\-checksum
The first verified piece answers a wrong checksum.
.TP
.B busy
Every connect is answered busy.
.TP
\fBunplug\fR[\fB:\fIN\fR]
The probe leaves the bus after
.I N
more answers (10 when not given).
.TP
.B in\-use
The probe is held by another program.
.RE)man",
        .completes = Completes::Faults,
        .take = takeFault,
    },
    {
        .name = "--help",
        .alias = "-h",
        .takes = Takes::Nothing,
        .commands = onAnyCommand,
        .help = R"help(this text)help",
        .manual = R"man(.BR \-\-help ", " \-h
Prints the usage and exits.)man",
        .take = [](Options& o, const OptionGiven&, std::string&) { o.help = true; },
    },
    {
        .name = "--version",
        .takes = Takes::Nothing,
        .commands = onAnyCommand,
        .help = R"help(the program's version)help",
        .manual = R"man(.B \-\-version
Prints the program's version and exits.)man",
        .take = [](Options& o, const OptionGiven&, std::string&) { o.version = true; },
    },
};

constexpr CommandSpec commands[] = {
    {"list", Command::List, onList},
    {"info", Command::Info, onInfo},
    {"install", Command::Install, onInstall},
    {"watch", Command::Watch, onWatch},
    {"verify", Command::Verify, onVerify},
    {"check", Command::Check, onCheck},
    {"doctor", Command::Doctor, onDoctor},
};

} // namespace

std::span<const OptionSpec> optionTable()
{
    return options;
}

std::span<const CommandSpec> commandTable()
{
    return commands;
}

Contexts contextOf(const Options& options)
{
    switch (options.command) {
    case Command::List:
        return onList;
    case Command::Info:
        return onInfo;
    case Command::Install:
        return options.all ? onInstallAll : onInstallOne;
    case Command::Watch:
        return onWatch;
    case Command::Verify:
        return options.all ? onVerifyAll : onVerifyOne;
    case Command::Check:
        return onCheck;
    case Command::Doctor:
        return onDoctor;
    case Command::None:
        break;
    }
    return 0;
}

std::string sentenceList(const std::vector<std::string_view>& items)
{
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            text += i + 1 == items.size() ? " and " : ", ";
        text += items[i];
    }
    return text;
}

std::string commandsPhrase(Contexts contexts)
{
    // A command stands with " --all" where it applies only with it; install --all comes after
    // the commands that work on one probe.
    const bool installAllOnly = (contexts & onInstall) == onInstallAll;
    const bool verifyAllOnly = (contexts & onVerify) == onVerifyAll;
    const std::pair<bool, std::string_view> words[] = {
        {(contexts & onList) != 0, "list"},
        {(contexts & onInfo) != 0, "info"},
        {(contexts & onInstallOne) != 0, "install"},
        {(contexts & onVerify) != 0, verifyAllOnly ? "verify --all" : "verify"},
        {(contexts & onCheck) != 0, "check"},
        {installAllOnly, "install --all"},
        {(contexts & onWatch) != 0, "watch"},
        {(contexts & onDoctor) != 0, "doctor"},
    };
    std::vector<std::string_view> named;
    for (const auto& [applies, word] : words)
        if (applies)
            named.push_back(word);
    std::string text = sentenceList(named);
    if ((contexts & onInstall) == onInstallOne || (contexts & onVerify) == onVerifyOne)
        text += " (without --all)";
    return text;
}

std::string helpItem(const OptionSpec& option)
{
    std::string label(option.name);
    if (!option.alias.empty())
        label += ", " + std::string(option.alias);
    if (!option.valueName.empty())
        label += " " + std::string(option.valueName);
    constexpr std::size_t column = 19;
    std::string text = "  " + label;
    if (text.size() + 2 <= column)
        text.append(column - text.size(), ' ');
    else
        text += "\n" + std::string(column, ' ');
    std::string_view help = option.help;
    for (std::size_t start = 0;;) {
        const std::size_t end = help.find('\n', start);
        text += help.substr(start, end - start);
        text += '\n';
        if (end == std::string_view::npos)
            break;
        start = end + 1;
        text.append(column, ' ');
    }
    return text;
}

} // namespace cli
