// verify, install's skip of a current image, and doctor over the native Linux backend: the real
// libudev and libusb-1.0 against an emulated kernel; doctor also as the program itself, run by a
// user who may not open the probe's node.

#include "CommandsOverUsbfs.h"
#include "ProbeFarEnd.h"
#include "UsbTestbed.h"
#include "UsbfsEmulator.h"

#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "firmware/Catalogue.h"
#include "loader/LoaderProtocol.h"
#include "platform/Platform.h"
#include "tests/support/CliRun.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

using namespace sim::usbfs;

namespace {

// The Plover's place in the firmware catalogue; reordering the catalogue would make the image
// comparison below look at another model.
constexpr std::size_t ploverRow = 3;


} // namespace

// The same damage seen by three commands: info still reports the version and build time, verify
// finds the difference, and install takes that difference as reason enough to write.
TEST_F(CommandsOverUsbfs, ADamagedBodyLooksFineToInfoDiffersToVerifyAndIsInstalledWithoutForce)
{
    plugIn(true, true);
    EXPECT_EQ(run({"info"}), cli::exitSuccess) << err.str();
    EXPECT_NE(out.str().find("Installed firmware: 1.1 - Built: 14 June 2006 16:56:46\n"), std::string::npos) << out.str();
    EXPECT_EQ(run({"verify"}), cli::exitImageDiffers) << err.str();
    EXPECT_NE(out.str().find("differs from the carried firmware"), std::string::npos) << out.str();
    // Has to come before install, whose erase and write requests would stay in the log.
    EXPECT_FALSE(erasedOrWritten());

    EXPECT_EQ(run({"install", "--yes"}), cli::exitSuccess) << err.str();
    const FirmwareCatalogueEntry& entry = firmwareCatalogue()[ploverRow];
    EXPECT_TRUE(farEnd->probe().holdsImage(entry.loadAddress, {entry.image, entry.imageLength}));
    EXPECT_EQ(run({"verify"}), cli::exitSuccess) << err.str();
    EXPECT_NE(out.str().find("Quorvex Plover PLOVER01 holds the carried firmware 1.1"), std::string::npos) << out.str();
    EXPECT_EQ(device->usbfs.urbsInFlight(), 0u);
    EXPECT_EQ(testbed.openDescriptors(device->node), 0u);
}

TEST_F(CommandsOverUsbfs, InstallLeavesAProbeHoldingTheCarriedImageAlone)
{
    plugIn(true, false);
    EXPECT_EQ(run({"install", "--yes"}), cli::exitSuccess) << err.str();
    EXPECT_NE(out.str().find("holds the carried firmware 1.1 - Built: 14 June 2006 16:56:46 already"), std::string::npos)
        << out.str();
    EXPECT_FALSE(erasedOrWritten());
    // Exactly one check request: the decision to skip comes from asking the probe, and the
    // question is not repeated.
    EXPECT_EQ(std::ranges::count(farEnd->probe().requestTags(), loaderTagCheckMemory), 1);
}

TEST_F(CommandsOverUsbfs, DoctorFindsNoProbe)
{
    EXPECT_EQ(run({"doctor"}), cli::exitNoProbe);
    EXPECT_NE(out.str().find("No Quorvex probe is on the bus."), std::string::npos) << out.str();
}

// A kernel driver on interface 0 is shown by its sysfs link, as a kernel shows it; the program
// detaches it when it opens the probe, so it is worth a word but fails nothing by itself.
class DoctorWithKernelDriver : public CommandsOverUsbfs, public ::testing::WithParamInterface<bool> {};

TEST_P(DoctorWithKernelDriver, NamesItWithoutFailingForIt)
{
    const bool firmware = GetParam();
    plugIn(firmware, false);
    device->usbfs.bindKernelDriver(0, "ftdi_sio");
    EXPECT_EQ(run({"doctor"}), firmware ? cli::exitSuccess : cli::exitProbeUnreadable) << out.str();
    EXPECT_NE(out.str().find("Quorvex Plover PLOVER01 at 1-2: a kernel driver holds its interface 0.\n"
                             "  Evidence: interface 0 is bound to the kernel driver ftdi_sio.\n"
                             "  To do: Nothing: it is detached when the probe is opened."),
              std::string::npos)
        << out.str();
    EXPECT_EQ(out.str().find("Quorvex Plover PLOVER01: it is in its loader with no firmware.") == std::string::npos, firmware)
        << out.str();
    EXPECT_EQ(out.str().find("Nothing stands in the way") != std::string::npos, firmware) << out.str();
    EXPECT_EQ(device->usbfs.kernelDriver(0), "ftdi_sio") << "given back when the probe was closed";
}

INSTANTIATE_TEST_SUITE_P(CommandsOverUsbfs, DoctorWithKernelDriver, ::testing::Bool(),
                         [](const auto& tested) { return std::string(tested.param ? "WithFirmware" : "WithoutFirmware"); });

TEST_F(CommandsOverUsbfs, DoctorNamesAnotherProcessHoldingTheProbe)
{
    plugIn(true, false);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Open and its interface claimed, as a debugger holds a probe.
        const int node = open(device->node.c_str(), O_RDWR);
        unsigned int interface = 0;
        const char told = node >= 0 && ioctl(node, USBDEVFS_CLAIMINTERFACE, &interface) == 0 ? 'y' : 'n';
        (void)!write(ready[1], &told, 1);
        sleep(30);
        _exit(0);
    }
    close(ready[1]);
    char told = 0;
    ASSERT_EQ(read(ready[0], &told, 1), 1);
    close(ready[0]);
    ASSERT_EQ(told, 'y');

    const int status = run({"doctor"});
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(status, cli::exitProbeUnreadable);
    EXPECT_NE(out.str().find("Quorvex Plover PLOVER01 at 1-2: another process holds the probe.\n  Evidence: open on " +
                             device->node + ": " + std::to_string(child)),
              std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find("Quorvex Plover PLOVER01: it is busy: another program has it open.\n"
                             "  Evidence: opening it says \"device already in use\"."),
              std::string::npos)
        << out.str();
}

namespace {

// The system's generic USB driver, counting the devices opened through it.
class CountingGenericUsb final : public platform::GenericUsb {
public:
    explicit CountingGenericUsb(platform::GenericUsb& inner) : inner_(inner) {}
    platform::GenericUsbOpenResult open(const std::string& devicePath) override
    {
        // Counts attempts, failed ones included, as it is raised before the inner open.
        ++opens;
        return inner_.open(devicePath);
    }
    int opens = 0;

private:
    platform::GenericUsb& inner_;
};

} // namespace

TEST_F(CommandsOverUsbfs, AccessWinUsbInstallsThroughTheGenericDriverOverUsbfs)
{
    // Changed before the device is built from it. The text is hexadecimal: 0010 is the 16 given to
    // modelProbe.
    fake.product = "0010";
    fake.serial = "HERON001";
    // Without firmware: the loader answers the first connect, no hand-over.
    farEnd = std::make_unique<ProbeFarEnd>(sim::modelProbe(16, "HERON001", false));
    device = std::make_unique<EmulatedDevice>(testbed, fake, *farEnd);
    CountingGenericUsb generic(*platform::nativeServices().genericUsb);
    // Replaces the generic driver for this scope; declared after the counter it points to, so it
    // is gone first.
    platform::ScopedServices services(platform::Services{.genericUsb = &generic});

    EXPECT_EQ(run({"install", "--yes", "--access", "winusb"}), cli::exitSuccess) << err.str();
    const FirmwareCatalogueEntry& entry = *catalogueEntryFor({quorvexVendorId, 16, "HERON001", "", "", ""});
    EXPECT_TRUE(farEnd->probe().holdsImage(entry.loadAddress, {entry.image, entry.imageLength}));
    // Without this the test would also pass if install had reached the probe by another route.
    EXPECT_GE(generic.opens, 1);
    EXPECT_EQ(device->usbfs.urbsInFlight(), 0u);
    EXPECT_EQ(testbed.openDescriptors(device->node), 0u);
}

namespace {

// The kernel's form of an access ACL (system.posix_acl_access): version 2, then entries of tag,
// permissions and id, little-endian, in tag order. The owner may read and write, as may the one
// named user; the group and the others may not.
std::vector<std::uint8_t> aclNamingUser(std::uint32_t uid)
{
    std::vector<std::uint8_t> acl{2, 0, 0, 0};
    // Appends eight bytes: two of tag, two of permissions, four of id. User 1000 is 0x3E8 and goes
    // in as E8 03 00 00; the five entries below and the four-byte header make 44 bytes.
    const auto entry = [&acl](std::uint16_t tag, std::uint16_t permissions, std::uint32_t id) {
        for (unsigned shift : {0u, 8u})
            acl.push_back(static_cast<std::uint8_t>(tag >> shift));
        for (unsigned shift : {0u, 8u})
            acl.push_back(static_cast<std::uint8_t>(permissions >> shift));
        for (unsigned shift : {0u, 8u, 16u, 24u})
            acl.push_back(static_cast<std::uint8_t>(id >> shift));
    };
    constexpr std::uint32_t noId = 0xFFFFFFFF;
    entry(0x01, 6, noId); // the owner
    entry(0x02, 6, uid);  // the named user
    entry(0x04, 0, noId); // the owning group
    // The mask caps what the named user gets, so it has to grant 6 (read 4 plus write 2) too. It
    // is also what a mode listing shows in the group's place, hence crw-rw---- in a case below
    // although the owning group has 0.
    entry(0x10, 6, noId); // the mask
    entry(0x20, 0, noId); // the others
    return acl;
}

constexpr std::uint32_t nobody = 65534;

// One state of the node's access rights and the words doctor should give for it. A null mode also
// selects the test's success branch, where aclEvidence is not used.
struct UnopenableNodeCase {
    const char* name;
    std::optional<std::uint32_t> aclUser; // the user the node's ACL names; none: no ACL
    const char* mode;                     // as the evidence shows it; null: the node opens
    const char* aclEvidence;
};

// GoogleTest finds this by its name and prints the case's name in place of its raw bytes.
void PrintTo(const UnopenableNodeCase& c, std::ostream* out) { *out << c.name; }

class DoctorAsAnotherUser : public CommandsOverUsbfs, public ::testing::WithParamInterface<UnopenableNodeCase> {};

// What the program wrote to its standard output, and its exit status.
std::pair<std::string, int> runShell(const std::string& command)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return {out, -1};
    char buffer[4096];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, got);
    const int wait = ::pclose(pipe);
    return {out, WIFEXITED(wait) ? WEXITSTATUS(wait) : -1};
}

std::string installedRuleOnThisMachine()
{
    // The first directory that has the file wins; an empty result means that none has it.
    for (const char* dir : {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/lib/udev/rules.d", "/lib/udev/rules.d",
                            "/usr/local/lib/udev/rules.d"}) {
        const std::string path = std::string(dir) + "/70-quorvex.rules";
        if (access(path.c_str(), F_OK) == 0)
            return path;
    }
    return {};
}

} // namespace

// The program itself, run as the unprivileged user "nobody" against a node only root may open.
TEST_P(DoctorAsAnotherUser, SaysWhyTheUserMayNotOpenTheNodeWithItsModeAndAclAndWhatToDo)
{
    const UnopenableNodeCase& c = GetParam();
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can run the program as another user";
    if (access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "setpriv (util-linux) is missing";
    plugIn(true, false);
    const std::string node = device->node;
    gchar* rootText = umockdev_testbed_get_root_dir(testbed.get());
    const std::string root = rootText;
    g_free(rootText);
    // The other user has to reach the testbed and the sockets of its emulated kernel; the node
    // itself is root's alone.
    ASSERT_EQ(chmod(root.c_str(), 0755), 0);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root + "/ioctl"))
        std::filesystem::permissions(entry.path(), std::filesystem::perms::all);
    // The file behind the node, by its real path under the testbed's root.
    const std::string file = root + node;
    ASSERT_EQ(chown(file.c_str(), 0, 0), 0);
    // Comes before the ACL: on a file that has one, chmod would rewrite the mask entry and take
    // the named user's access away.
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    if (c.aclUser) {
        const std::vector<std::uint8_t> acl = aclNamingUser(*c.aclUser);
        ASSERT_EQ(setxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0) << std::strerror(errno);
    }

    // Clearing the supplementary groups keeps root's own from opening the node. Standard error
    // joins the output, so an unexpected message there makes the exact comparison in the success
    // case fail.
    const auto [said, status] = runShell("setpriv --reuid=" + std::to_string(nobody) + " --regid=" +
                                         std::to_string(nobody) + " --clear-groups " + QV_CLI_PROGRAM +
                                         " doctor </dev/null 2>&1");
    const std::string finding = "Quorvex Plover PLOVER01 at 1-2: you may not open its device node.\n";
    if (!c.mode) {
        EXPECT_EQ(status, cli::exitSuccess) << said;
        EXPECT_EQ(said, "Nothing stands in the way: every probe on the bus opens and holds firmware.\n");
        return;
    }
    EXPECT_EQ(status, cli::exitProbeUnreadable) << said;
    // The rule is looked for on the machine's own disk, which the testbed does not stand in for.
    const std::string rule = installedRuleOnThisMachine();
    const std::string ruleEvidence =
        rule.empty() ? "; the udev rule 70-quorvex.rules is not installed"
                     : "; the rule " + rule + " is installed but udev has not applied it to this device";
    // The advice follows the same test as the evidence, so the expectation holds on machines with
    // the rule and without it.
    const std::string toDo = rule.empty() ? "Install the package's udev rule (70-quorvex.rules into /etc/udev/rules.d), "
                                            "then run 'sudo udevadm control --reload' and 'sudo udevadm trigger', or "
                                            "plug the probe in again."
                                          : "Run 'sudo udevadm trigger', or plug the probe in again.";
    EXPECT_NE(said.find(finding + "  Evidence: " + node + " is " + c.mode + ", which this user may not open" +
                        ruleEvidence + c.aclEvidence + ".\n  To do: " + toDo + "\n"),
              std::string::npos)
        << said;
}

// User 1000 is not 65534, so the second case still refuses; the third names the very user the
// program runs as, and the node opens.
INSTANTIATE_TEST_SUITE_P(
    Nodes, DoctorAsAnotherUser,
    ::testing::Values(
        UnopenableNodeCase{"NoAcl", std::nullopt, "crw------- root:root", "; the node has no ACL, so uaccess gave this seat none"},
        UnopenableNodeCase{"AclOfAnotherUser", 1000, "crw-rw---- root:root",
                           "; its ACL does not name this user: this session is not the seat's active one"},
        UnopenableNodeCase{"AclOfThisUserOpens", nobody, nullptr, ""}),
    [](const auto& tested) { return std::string(tested.param.name); });
