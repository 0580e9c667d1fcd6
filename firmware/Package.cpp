#include "firmware/Package.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace {

constexpr std::size_t blockSize = 512;
// GNU tar pads an archive to 20 blocks; more zeros than that are not from a tar.
constexpr std::size_t maxTrailingZeroBlocks = 20;

constexpr std::array<std::string_view, 4> memberOrder{manifestMember, imageMember, notesMember, signatureMember};

std::size_t memberBound(std::string_view name)
{
    if (name == manifestMember)
        return maxManifestBytes;
    if (name == imageMember)
        return maxImageBytes;
    if (name == notesMember)
        return maxNotesBytes;
    return maxSignatureBytes;
}

bool allZero(std::span<const std::uint8_t> bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// A zero-ended text field of at most `width` bytes.
std::string_view field(std::span<const std::uint8_t> header, std::size_t at, std::size_t width)
{
    const char* begin = reinterpret_cast<const char*>(header.data() + at);
    return {begin, static_cast<std::size_t>(std::find(begin, begin + width, '\0') - begin)};
}

// An octal number field: digits, then blanks or zeros to its end.
std::optional<std::uint64_t> octal(std::span<const std::uint8_t> header, std::size_t at, std::size_t width)
{
    std::uint64_t value = 0;
    std::size_t i = 0;
    while (i < width && header[at + i] == ' ')
        ++i;
    const std::size_t first = i;
    for (; i < width && header[at + i] >= '0' && header[at + i] <= '7'; ++i) {
        if (value >> 60)
            return std::nullopt;
        value = value * 8 + static_cast<std::uint64_t>(header[at + i] - '0');
    }
    if (i == first)
        return std::nullopt;
    for (; i < width; ++i)
        if (header[at + i] != ' ' && header[at + i] != '\0')
            return std::nullopt;
    return value;
}

std::uint64_t headerChecksum(std::span<const std::uint8_t> header)
{
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < blockSize; ++i)
        sum += (i >= 148 && i < 156) ? std::uint64_t{' '} : header[i];
    return sum;
}

PackageReading refused(PackageDefect defect, std::string detail = {})
{
    PackageReading reading;
    reading.defect = defect;
    reading.detail = std::move(detail);
    return reading;
}

template <typename Number>
bool decimal(std::string_view text, Number& value)
{
    if (text.empty() || (text.size() > 1 && text[0] == '0'))
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

bool createdTimeShape(std::string_view text)
{
    // YYYY-MM-DDTHH:MM:SSZ
    constexpr std::string_view shape = "dddd-dd-ddTdd:dd:ddZ";
    if (text.size() != shape.size())
        return false;
    for (std::size_t i = 0; i < shape.size(); ++i)
        if (shape[i] == 'd' ? (text[i] < '0' || text[i] > '9') : text[i] != shape[i])
            return false;
    return true;
}

void storeOctal(std::span<std::uint8_t> header, std::size_t at, std::size_t width, std::uint64_t value)
{
    // width - 1 digits and a zero byte, as tar writes them.
    for (std::size_t i = width - 1; i-- > 0;) {
        header[at + i] = static_cast<std::uint8_t>('0' + (value & 7));
        value >>= 3;
    }
    header[at + width - 1] = 0;
}

} // namespace

std::optional<std::array<std::uint16_t, 3>> parseProgramVersion(std::string_view text)
{
    std::array<std::uint16_t, 3> parts{};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::size_t dot = text.find('.');
        const bool last = i + 1 == parts.size();
        if (last != (dot == std::string_view::npos) || !decimal(text.substr(0, dot), parts[i]))
            return std::nullopt;
        text.remove_prefix(last ? text.size() : dot + 1);
    }
    return parts;
}

PackageDefect parseManifest(std::string_view text, PackageManifest& manifest, std::string& detail)
{
    constexpr std::array<std::string_view, 10> keys{"format", "model", "product", "version", "security-version",
                                                    "min-program", "key-id", "created", "image-size", "notes-size"};
    std::array<bool, keys.size()> seen{};
    if (text.empty() || text.back() != '\n')
        return PackageDefect::BadManifest;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos || std::any_of(line.begin(), line.end(), [](char c) {
                return static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F;
            })) {
            detail = "a line that is not key=value";
            return PackageDefect::BadManifest;
        }
        const std::string_view key = line.substr(0, equals);
        const std::string_view value = line.substr(equals + 1);
        const auto known = std::find(keys.begin(), keys.end(), key);
        detail = std::string(key.substr(0, 40));
        if (known == keys.end())
            return PackageDefect::UnknownManifestKey;
        const std::size_t index = static_cast<std::size_t>(known - keys.begin());
        if (seen[index])
            return PackageDefect::BadManifest;
        seen[index] = true;
        bool good = true;
        switch (index) {
        case 0:
            good = value == "1";
            break;
        case 1:
            good = !value.empty() && value.size() <= 32 && std::all_of(value.begin(), value.end(), [](char c) {
                return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
            });
            manifest.model = value;
            break;
        case 2:
            good = decimal(value, manifest.product);
            break;
        case 3:
            good = !value.empty() && value.size() <= 64;
            manifest.version = value;
            break;
        case 4:
            good = decimal(value, manifest.securityVersion);
            break;
        case 5:
            good = parseProgramVersion(value).has_value();
            manifest.minProgram = value;
            break;
        case 6:
            good = value.size() == 64 && std::all_of(value.begin(), value.end(), [](char c) {
                return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
            });
            manifest.keyId = value;
            break;
        case 7:
            good = createdTimeShape(value);
            manifest.created = value;
            break;
        case 8:
            good = decimal(value, manifest.imageSize);
            break;
        case 9:
            good = decimal(value, manifest.notesSize);
            break;
        }
        if (!good)
            return PackageDefect::BadManifest;
    }
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (!seen[i]) {
            detail = std::string(keys[i]);
            return PackageDefect::BadManifest;
        }
    detail.clear();
    return PackageDefect::None;
}

std::string manifestText(const PackageManifest& m)
{
    return "format=1\nmodel=" + m.model + "\nproduct=" + std::to_string(m.product) + "\nversion=" + m.version
        + "\nsecurity-version=" + std::to_string(m.securityVersion) + "\nmin-program=" + m.minProgram
        + "\nkey-id=" + m.keyId + "\ncreated=" + m.created + "\nimage-size=" + std::to_string(m.imageSize)
        + "\nnotes-size=" + std::to_string(m.notesSize) + "\n";
}

PackageReading readPackage(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() > maxPackageBytes)
        return refused(PackageDefect::TooLarge);
    FirmwarePackage package;
    std::size_t next = 0; // the member expected next, by memberOrder
    std::size_t at = 0;
    for (;;) {
        if (bytes.size() - at < blockSize)
            return refused(at == 0 ? PackageDefect::NotAnArchive : PackageDefect::CutShort);
        const std::span<const std::uint8_t> header = bytes.subspan(at, blockSize);
        if (allZero(header))
            break;
        if (std::memcmp(header.data() + 257, "ustar\0" "00", 8) != 0)
            return refused(at == 0 ? PackageDefect::NotAnArchive : PackageDefect::BadHeader);
        const std::optional<std::uint64_t> checksum = octal(header, 148, 8);
        const std::optional<std::uint64_t> size = octal(header, 124, 12);
        if (!checksum || *checksum != headerChecksum(header) || !size)
            return refused(PackageDefect::BadHeader);
        const std::string_view name = field(header, 0, 100);
        const std::string shownName(name.substr(0, 40));
        if (!field(header, 345, 155).empty() || name.find('/') != std::string_view::npos || name == ".."
            || name == "." || name.empty())
            return refused(PackageDefect::BadName, shownName);
        const auto known = std::find(memberOrder.begin(), memberOrder.end(), name);
        if (known == memberOrder.end())
            return refused(PackageDefect::UnknownMember, shownName);
        const auto index = static_cast<std::size_t>(known - memberOrder.begin());
        if (index < next)
            return refused(PackageDefect::DuplicateMember, shownName);
        if (index > next)
            return refused(PackageDefect::MissingMember, std::string(memberOrder[next]));
        // Only plain files: a link or a directory has no place here.
        if (header[156] != '0' && header[156] != '\0')
            return refused(PackageDefect::BadHeader, shownName);
        if (*size > memberBound(name))
            return refused(PackageDefect::TooLarge, shownName);
        at += blockSize;
        const std::size_t padded = (static_cast<std::size_t>(*size) + blockSize - 1) / blockSize * blockSize;
        if (bytes.size() - at < padded)
            return refused(PackageDefect::CutShort, shownName);
        const auto data = bytes.subspan(at, static_cast<std::size_t>(*size));
        // The padding is zeros, as tar writes it: no byte of the file goes unchecked.
        if (!allZero(bytes.subspan(at + data.size(), padded - data.size())))
            return refused(PackageDefect::BadHeader, shownName);
        std::vector<std::uint8_t>* target[] = {&package.manifestBytes, &package.image, &package.notes,
                                               &package.signature};
        target[index]->assign(data.begin(), data.end());
        at += padded;
        ++next;
    }
    if (next < 3)
        return refused(PackageDefect::MissingMember, std::string(memberOrder[next]));
    // The end: two zero blocks, then at most the padding tar adds, all zeros.
    if (bytes.size() - at < 2 * blockSize || !allZero(bytes.subspan(at, 2 * blockSize)))
        return refused(bytes.size() - at < 2 * blockSize ? PackageDefect::CutShort : PackageDefect::TrailingData);
    const auto rest = bytes.subspan(at);
    if (rest.size() % blockSize != 0 || rest.size() / blockSize > maxTrailingZeroBlocks || !allZero(rest))
        return refused(PackageDefect::TrailingData);

    std::string detail;
    const std::string_view text(reinterpret_cast<const char*>(package.manifestBytes.data()),
                                package.manifestBytes.size());
    if (const PackageDefect defect = parseManifest(text, package.manifest, detail); defect != PackageDefect::None)
        return refused(defect, detail);
    if (package.manifest.imageSize != package.image.size() || package.manifest.notesSize != package.notes.size())
        return refused(PackageDefect::SizeMismatch);
    PackageReading reading;
    reading.package = std::move(package);
    return reading;
}

std::vector<std::uint8_t> signedBytes(const FirmwarePackage& package)
{
    std::vector<std::uint8_t> bytes(package.manifestBytes);
    bytes.insert(bytes.end(), package.image.begin(), package.image.end());
    bytes.insert(bytes.end(), package.notes.begin(), package.notes.end());
    return bytes;
}

std::vector<std::uint8_t> writePackage(const FirmwarePackage& package, std::uint32_t mtime)
{
    std::vector<std::uint8_t> archive;
    const std::vector<std::uint8_t>* members[] = {&package.manifestBytes, &package.image, &package.notes,
                                                  &package.signature};
    for (std::size_t i = 0; i < memberOrder.size(); ++i) {
        const std::vector<std::uint8_t>& data = *members[i];
        if (i == 3 && data.empty())
            break;
        std::array<std::uint8_t, blockSize> header{};
        std::copy(memberOrder[i].begin(), memberOrder[i].end(), header.begin());
        storeOctal(header, 100, 8, 0644);
        storeOctal(header, 108, 8, 0);
        storeOctal(header, 116, 8, 0);
        storeOctal(header, 124, 12, data.size());
        storeOctal(header, 136, 12, mtime);
        header[156] = '0';
        std::memcpy(header.data() + 257, "ustar\0" "00", 8);
        storeOctal(header, 148, 7, headerChecksum(header));
        header[155] = ' ';
        archive.insert(archive.end(), header.begin(), header.end());
        archive.insert(archive.end(), data.begin(), data.end());
        archive.resize((archive.size() + blockSize - 1) / blockSize * blockSize, 0);
    }
    archive.resize(archive.size() + 2 * blockSize, 0);
    return archive;
}
