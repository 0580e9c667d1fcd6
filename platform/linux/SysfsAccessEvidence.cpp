// The evidence of a probe's access on Linux: udev's view of the USB devices of the vendor, the
// usbfs node's mode, owner and ACL, the udev rule on disk, the driver bound to interface 0, and
// the processes that hold the node open, from /proc.
#include "platform/AccessEvidence.h"
#include "platform/ByteOrder.h"
#include "platform/linux/UdevLock.h"
#include "platform/linux/UdevUsbDevices.h"

#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>

namespace platform {
namespace {

using linux_backend::UdevDevicePtr;
using linux_backend::UdevEnumeratePtr;

// A deleter type, so that unique_ptr closes the directory on every return and continue.
struct CloseDir {
    void operator()(DIR* dir) const { closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, CloseDir>;

// The udev getters return null for a missing value, which a std::string must not be built from.
std::string text(const char* value) { return value ? std::string(value) : std::string(); }

// Builds text in the style of ls -l, such as "crw-rw---- root:root" for a character device with
// mode 0660. Any other file type shows as "-", and set-ID and sticky bits are not shown. An id
// without a name is written as its number.
std::string modeText(const struct stat& info)
{
    std::string mode = S_ISCHR(info.st_mode) ? "c" : "-";
    const std::array<mode_t, 9> bits{S_IRUSR, S_IWUSR, S_IXUSR, S_IRGRP, S_IWGRP, S_IXGRP, S_IROTH, S_IWOTH, S_IXOTH};
    const char letters[] = "rwxrwxrwx";
    for (std::size_t i = 0; i < bits.size(); ++i)
        mode.push_back((info.st_mode & bits[i]) ? letters[i] : '-');
    const struct passwd* owner = getpwuid(info.st_uid);
    const struct group* group = getgrgid(info.st_gid);
    return mode + ' ' + (owner ? owner->pw_name : std::to_string(info.st_uid)) + ':' +
           (group ? group->gr_name : std::to_string(info.st_gid));
}

// Whether the node's access ACL has an entry for this user (as uaccess gives the seat's user);
// none when the node has no ACL. The kernel's xattr form: a 4-byte version, then 8-byte entries
// of tag (2 bytes), permissions (2 bytes) and id (4 bytes), little-endian.
std::optional<bool> aclNamesUser(const std::string& node)
{
    std::array<std::uint8_t, 1024> buffer{};
    const ssize_t size = getxattr(node.c_str(), "system.posix_acl_access", buffer.data(), buffer.size());
    if (size < 4)
        return std::nullopt;
    const auto uid = static_cast<std::uint32_t>(getuid());
    constexpr std::uint16_t aclUser = 0x02;
    for (std::size_t at = 4; at + 8 <= static_cast<std::size_t>(size); at += 8) {
        const std::uint16_t tag = loadLe16(buffer, at);
        const std::uint32_t id = loadLe32(buffer, at + 4);
        if (tag == aclUser && id == uid)
            return true;
    }
    return false;
}

// The basename of the driver symlink in a sysfs directory; empty when none is bound.
std::string boundDriver(const std::string& sysPath)
{
    std::array<char, 512> target{};
    const ssize_t length = readlink((sysPath + "/driver").c_str(), target.data(), target.size() - 1);
    if (length <= 0)
        return {};
    // readlink does not end its result with a null byte, so the returned length bounds the string.
    std::string link(target.data(), static_cast<std::size_t>(length));
    const std::size_t slash = link.rfind('/');
    return slash == std::string::npos ? link : link.substr(slash + 1);
}

// The processes, this one excepted, with a descriptor on the same file as `node`.
std::vector<std::string> holdersOf(const struct stat& node)
{
    std::vector<std::string> holders;
    DirPtr proc(opendir("/proc"));
    if (!proc)
        return holders;
    const std::string self = std::to_string(getpid());
    while (const struct dirent* entry = readdir(proc.get())) {
        const std::string pid = entry->d_name;
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == self)
            continue;
        const std::string fdPath = "/proc/" + pid + "/fd";
        DirPtr fds(opendir(fdPath.c_str()));
        // Another user's fd directory usually cannot be opened without root's rights. Such a
        // process is passed over, so an empty list does not prove that nobody holds the node.
        if (!fds)
            continue;
        bool holds = false;
        while (const struct dirent* fd = readdir(fds.get())) {
            struct stat info {};
            // stat follows the link to the open file, so a holder is found whatever path it opened
            // the node by. A descriptor closed in the meantime fails here and is skipped.
            if (fd->d_name[0] != '.' && stat((fdPath + '/' + fd->d_name).c_str(), &info) == 0 &&
                info.st_dev == node.st_dev && info.st_ino == node.st_ino) {
                holds = true;
                break;
            }
        }
        if (!holds)
            continue;
        // If the process has ended by now, comm yields nothing and the number stands alone;
        // otherwise an entry reads like "1234 (name)".
        std::string command;
        std::ifstream comm("/proc/" + pid + "/comm");
        std::getline(comm, command);
        holders.push_back(pid + (command.empty() ? std::string() : " (" + command + ")"));
    }
    return holders;
}

std::string installedRule()
{
    // The order decides: the first directory with a readable rule file wins, so one in /etc hides
    // the others.
    for (const char* dir : {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/lib/udev/rules.d", "/lib/udev/rules.d",
                            "/usr/local/lib/udev/rules.d"}) {
        const std::string path = std::string(dir) + "/70-quorvex.rules";
        if (access(path.c_str(), R_OK) == 0)
            return path;
    }
    return {};
}

class SysfsAccessEvidence final : public AccessEvidence {
public:
    // Works in two passes. udev is queried under the shared lock and its answers are copied into
    // strings; the files and /proc are then examined without the lock, so a long scan does not
    // hold up other udev users. The result is empty both when udev cannot be set up and when no
    // device matches.
    std::vector<DeviceAccessEvidence> examine(std::uint16_t vendorId) override
    {
        struct Listed {
            DeviceAccessEvidence device;
            std::string sysPath;
            std::string node;
            bool uaccess = false;
        };
        std::vector<Listed> listed;
        char vendor[8];
        // sysfs writes idVendor as four lower-case hex digits and the match is on text, so 0x4b
        // must become "004b".
        std::snprintf(vendor, sizeof vendor, "%04x", vendorId);
        {
            const std::lock_guard<std::mutex> guard(linux_backend::udevMutex());
            // Declared after the guard, so this and the udev objects below are released before the
            // mutex is unlocked.
            linux_backend::UdevPtr context(udev_new());
            if (!context)
                return {};
            UdevEnumeratePtr enumerate(udev_enumerate_new(context.get()));
            if (!enumerate)
                return {};
            udev_enumerate_add_match_subsystem(enumerate.get(), "usb");
            udev_enumerate_add_match_property(enumerate.get(), "DEVTYPE", "usb_device");
            udev_enumerate_add_match_sysattr(enumerate.get(), "idVendor", vendor);
            udev_enumerate_scan_devices(enumerate.get());
            for (udev_list_entry* entry = udev_enumerate_get_list_entry(enumerate.get()); entry;
                 entry = udev_list_entry_get_next(entry)) {
                UdevDevicePtr device(udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
                // The device may have been unplugged since the scan.
                if (!device)
                    continue;
                Listed one;
                one.sysPath = text(udev_device_get_syspath(device.get()));
                one.node = text(udev_device_get_devnode(device.get()));
                one.device.place = text(udev_device_get_sysname(device.get()));
                one.device.serialNumber = text(udev_device_get_sysattr_value(device.get(), "serial"));
                unsigned product = 0;
                std::sscanf(text(udev_device_get_sysattr_value(device.get(), "idProduct")).c_str(), "%4x", &product);
                one.device.productId = static_cast<std::uint16_t>(product);
                one.uaccess = udev_device_has_tag(device.get(), "uaccess") > 0;
                listed.push_back(std::move(one));
            }
        }

        const std::string rule = installedRule();
        std::vector<DeviceAccessEvidence> found;
        for (Listed& one : listed) {
            NodeEvidence node;
            node.node = one.node;
            node.ruleInstalled = !rule.empty();
            node.ruleFile = rule;
            node.uaccessTagged = one.uaccess;
            // Interface 0 of configuration 1 is a directory below the device's own: for place 1-4
            // it is 1-4:1.0.
            node.interfaceDriver = boundDriver(one.sysPath + '/' + one.device.place + ":1.0");
            struct stat info {};
            // Without a node the fields set below keep their defaults, while the rule, tag and
            // driver are still reported.
            if (!one.node.empty() && stat(one.node.c_str(), &info) == 0) {
                node.exists = true;
                // access() judges by the real user id, as aclNamesUser() does, and takes both mode
                // and ACL into account without opening the node.
                node.userMayOpen = access(one.node.c_str(), R_OK | W_OK) == 0;
                node.modeText = modeText(info);
                node.aclGivesUser = aclNamesUser(one.node);
                node.holders = holdersOf(info);
            }
            one.device.node = std::move(node);
            found.push_back(std::move(one.device));
        }
        return found;
    }
};

} // namespace

AccessEvidence& nativeAccessEvidence()
{
    // Has no data members: examine() keeps its working data in locals.
    static SysfsAccessEvidence evidence;
    return evidence;
}

} // namespace platform
