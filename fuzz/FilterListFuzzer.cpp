// The multi-string lists of a device's filter drivers and its hardware identifiers, from any
// bytes the device configuration may hold.

#include "FuzzInput.h"

#include "link/FilterDriverInstallation.h"

#include <algorithm>
#include <string>

using fuzzing::require;

namespace {

// Texts up to each zero byte; the list ends at an empty text or with the bytes.
std::vector<std::string> expectedEntries(const std::vector<std::uint8_t>& list)
{
    std::vector<std::string> entries;
    std::string text;
    for (std::size_t i = 0; i <= list.size(); ++i) {
        if (i == list.size() || list[i] == 0) {
            if (text.empty())
                break;
            entries.push_back(text);
            text.clear();
        } else {
            text += static_cast<char>(list[i]);
        }
    }
    return entries;
}

// Four characters after the first long prefix, else after the first short one, each counted
// as its code - 87 from 'a' on and as its code - 48 below; 0 without a field.
std::uint32_t expectedField(const std::string& id, const std::string& longPrefix, const std::string& shortPrefix)
{
    std::size_t digits = std::string::npos;
    if (std::size_t at = id.find(longPrefix); at != std::string::npos)
        digits = at + longPrefix.size();
    else if (std::size_t shortAt = id.find(shortPrefix); shortAt != std::string::npos)
        digits = shortAt + shortPrefix.size();
    if (digits == std::string::npos || id.size() < digits + 4)
        return 0;
    std::uint32_t value = 0;
    for (std::size_t i = digits; i < digits + 4; ++i) {
        const std::uint32_t code = static_cast<unsigned char>(id[i]);
        value = value * 16 + (code >= 97 ? code - 87 : code - 48);
    }
    return value;
}

std::uint32_t expectedVendorProduct(const std::vector<std::uint8_t>& ids)
{
    std::string first(ids.begin(), std::find(ids.begin(), ids.end(), std::uint8_t{0}));
    for (char& c : first)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    if (first.find("&mi_") != std::string::npos)
        return 0;
    return expectedField(first, "vid_", "vid") * 65536 + expectedField(first, "pid_", "pid");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzing::FuzzInput input(data, size);
    const std::uint8_t control = input.byte();
    std::string name = input.text(control % 16);
    const bool noList = (control & 0x80) != 0;
    const std::vector<std::uint8_t> list = input.rest();

    const std::vector<std::string> entries = listEntries(list);
    require(entries == expectedEntries(list), "the texts of the list, in order");
    require(countListEntries(list, name) == static_cast<std::uint32_t>(std::count(entries.begin(), entries.end(), name)),
            "the count of exact matches");

    const std::vector<std::uint8_t> appended =
        appendListEntry(name, noList ? std::nullopt : std::optional<std::vector<std::uint8_t>>(list));
    require(appended.size() >= 2 && appended[appended.size() - 1] == 0 && appended[appended.size() - 2] == 0,
            "an appended list ends with two zero bytes");
    // A name that is a text of its own comes back as the list's last text.
    if (!name.empty() && name.find('\0') == std::string::npos) {
        std::vector<std::string> expected = noList ? std::vector<std::string>{} : entries;
        expected.push_back(name);
        require(listEntries(appended) == expected, "the old texts, then the name");
    }

    require(hardwareVendorProduct(list) == expectedVendorProduct(list), "vendor and product of the first identifier");
    return 0;
}
