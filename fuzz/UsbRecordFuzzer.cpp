// The Linux listing's way from a device's sysfs fields to its record, and the port order it lists
// devices in, with whatever bytes a device or a sysfs entry may hold.

#include "FuzzInput.h"

#include "link/Discovery.h"
#include "platform/linux/UdevDeviceDatabase.h"
#include "platform/linux/UdevUsbDevices.h"

#include <optional>
#include <string>
#include <string_view>

using fuzzing::require;

namespace {

// One to four hexadecimal digits and nothing else, in either case.
std::optional<std::uint16_t> expectedNumber(std::string_view text)
{
    // With at most four digits the value cannot pass 0xFFFF, so the final cast loses nothing.
    if (text.empty() || text.size() > 4)
        return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        // Signs, spaces and an "0x" prefix all end here, since one bad character rejects the whole
        // text.
        if (digit < 0)
            return std::nullopt;
        // "0a1F" goes through 0, 10, 161 and 2591, which is 0x0A1F.
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return static_cast<std::uint16_t>(value);
}

// Checks the properties a sort needs from its comparison; without them std::sort has undefined
// behaviour.
void checkPortOrder(const std::string& a, const std::string& b, const std::string& c)
{
    using platform::linux_backend::inPortOrder;
    require(!inPortOrder(a, a), "port order is irreflexive");
    // The two results are added as 0 or 1, so the sum exposes both a pair ordered both ways and a
    // distinct pair ordered neither way.
    require(inPortOrder(a, b) + inPortOrder(b, a) == (a == b ? 0 : 1), "distinct paths are ordered one way");
    if (inPortOrder(a, b) && inPortOrder(b, c))
        require(inPortOrder(a, c), "port order is transitive");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzing::FuzzInput input(data, size);
    // Vendor and product may run to seven characters, so numbers that are too long are tried as
    // well as empty ones.
    const std::string vendor = input.text(input.byte() % 8);
    const std::string product = input.text(input.byte() % 8);
    const std::string node = input.text(input.byte() % 64);
    const std::string driver = input.text(input.byte() % 16);
    const std::string third = input.text(input.byte() % 32);
    // The serial number takes everything left, so it must be drawn last.
    const std::string serial = input.text(input.left());

    const std::optional<UsbIdentity> identity = platform::linux_backend::usbIdentity(vendor, product, serial);
    const std::optional<std::uint16_t> vendorId = expectedNumber(vendor);
    const std::optional<std::uint16_t> productId = expectedNumber(product);
    require(identity.has_value() == (vendorId && productId), "an identity exactly when both numbers are well formed");

    checkPortOrder(node, driver, third);
    // The common prefix makes the first two paths differ only in their tails, which unrelated
    // random texts would seldom do.
    checkPortOrder("/sys/devices/usb1/" + third, "/sys/devices/usb1/" + serial, node);

    // Past this point both expected numbers exist, because the check above ties them to the
    // identity; the dereferences below rely on that.
    if (!identity)
        return 0;
    require(identity->vendorId == *vendorId && identity->productId == *productId, "numbers read as hexadecimal");

    // The instance identifier can stay empty because an entry with an identity is never read
    // through it.
    std::optional<DeviceRecord> record = deviceRecordFrom(InterfaceEntry{"", node, driver, identity});
    require(record.has_value(), "every identity gives a record");
    require(record->serialNumber == serial, "the serial number byte for byte");
    require(record->vendorId == *vendorId && record->productId == *productId, "numbers carried over");
    require(record->devicePath == node && record->driverKey == driver, "path and driver key carried over");
    require(record->spareText.empty(), "spare text left empty");

    // The temporary list selects the overload that filters in place, and `record` stays intact for
    // the comparison.
    std::vector<DeviceRecord> kept = selectDevices(std::vector<DeviceRecord>{*record}, record->vendorId, record->productId);
    require(kept.size() == 1 && kept.front() == *record, "a record selects itself");
    return 0;
}
