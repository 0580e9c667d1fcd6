// Instance identifiers, as any device database may report them, into device records.

#include "FuzzInput.h"

#include "link/Discovery.h"

#include <string>
#include <string_view>
#include <vector>

using fuzzing::require;

namespace {

// Splits at each backslash and keeps empty pieces, so there is always at least one segment and a
// trailing backslash adds an empty one. The views point into the caller's text, which must outlive
// them.
std::vector<std::string_view> segmentsOf(std::string_view id)
{
    std::vector<std::string_view> segments;
    for (;;) {
        std::size_t cut = id.find('\\');
        segments.push_back(id.substr(0, cut));
        if (cut == std::string_view::npos)
            return segments;
        id.remove_prefix(cut + 1);
    }
}

// Returns -1 for a character that is no hexadecimal digit, which ends the number in expectedField.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The field after the first `prefix` of the lower-cased segment: its four characters read as
// hexadecimal up to the first non-digit; 0 without the prefix or with fewer than 8 characters
// from its start.
std::uint16_t expectedField(std::string_view segment, std::string_view prefix)
{
    std::string lower(segment);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    std::size_t at = lower.find(prefix);
    // Eight characters are the four of the prefix and four digits. The npos test comes first so
    // that the subtraction cannot wrap.
    if (at == std::string::npos || lower.size() - at < 8)
        return 0;
    unsigned value = 0;
    for (std::size_t i = at + prefix.size(); i < at + 8; ++i) {
        int digit = hexDigit(lower[i]);
        // Digits read so far still count: "vid_12g4" gives 0x12, and "vid_g123" gives 0.
        if (digit < 0)
            break;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return static_cast<std::uint16_t>(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzing::FuzzInput input(data, size);
    InterfaceEntry entry;
    entry.devicePath = input.text(input.byte() % 32);
    entry.driverKey = input.text(input.byte() % 32);
    // The identifier takes all remaining bytes, so it must be read last; the two texts before it
    // are at most 31 characters each.
    entry.instanceId = input.text(input.left());

    std::optional<DeviceRecord> record = deviceRecordFrom(entry);
    const std::vector<std::string_view> segments = segmentsOf(entry.instanceId);
    const bool shaped = !entry.instanceId.empty() && segments.size() >= 3;
    require(record.has_value() == shaped, "a record exactly for identifiers of three segments or more");
    // Past this point the identifier has at least three segments, which the indexing of
    // segments[1] and segments[2] below relies on.
    if (!record)
        return 0;

    require(record->vendorId == expectedField(segments[1], "vid_"), "vendor number from the vid_ field");
    require(record->productId == expectedField(segments[1], "pid_"), "product number from the pid_ field");
    const std::string_view third = segments[2];
    // An ampersand as second character marks a serial number to be left out: "6&1a2b" must give an
    // empty one, while "04020000" is kept. The size test guards the index for segments of one
    // character or none.
    const bool generated = third.size() >= 2 && third[1] == '&';
    require(record->serialNumber == (generated ? std::string_view{} : third), "serial number from the third segment");
    require(record->spareText.empty(), "spare text left empty");
    require(record->devicePath == entry.devicePath && record->driverKey == entry.driverKey,
            "path and driver key carried over");

    // Filtering by the record's own vendor and product numbers must return it unchanged, even when
    // both are 0 because the fields were absent.
    std::vector<DeviceRecord> kept = selectDevices({*record}, record->vendorId, record->productId);
    require(kept.size() == 1 && kept.front() == *record, "a record selects itself");
    return 0;
}
