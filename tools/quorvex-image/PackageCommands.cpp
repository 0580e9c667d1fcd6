#include "tools/quorvex-image/PackageCommands.h"

#include "firmware/ImageHeader.h"
#include "firmware/Package.h"
#include "link/ProbeModels.h"
#include "tools/quorvex-image/FileBytes.h"
#include "tools/quorvex-image/ImageReport.h"
#include "tools/quorvex-image/PackageSigning.h"
#include "tools/quorvex-image/ToolError.h"

#include <cstring>
#include <ctime>
#include <map>
#include <optional>

#ifndef QV_VERSION
#define QV_VERSION "unknown"
#endif

namespace {

// "--name value" pairs, each name once, and what stands alone.
struct Arguments {
    std::map<std::string, std::string> named;
    std::vector<std::string> positional;

    std::optional<std::string> take(const std::string& name)
    {
        const auto found = named.find(name);
        if (found == named.end())
            return std::nullopt;
        std::string value = found->second;
        named.erase(found);
        return value;
    }
    std::string need(const std::string& name)
    {
        std::optional<std::string> value = take(name);
        if (!value)
            throw ToolError(name + " is needed");
        return *value;
    }
    void noneLeft() const
    {
        if (!named.empty())
            throw ToolError("unknown option " + named.begin()->first);
    }
};

Arguments split(const std::vector<std::string>& args)
{
    Arguments split;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i].starts_with("-") && args[i] != "-") {
            if (i + 1 == args.size())
                throw ToolError(args[i] + " needs a value");
            if (!split.named.emplace(args[i], args[i + 1]).second)
                throw ToolError(args[i] + " is given twice");
            ++i;
        } else {
            split.positional.push_back(args[i]);
        }
    }
    return split;
}

std::string nowUtc()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &now);
#else
    gmtime_r(&now, &utc);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::uint32_t decimalNumber(const std::string& text, const std::string& name)
{
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos
        || std::stoull(text) > 0xFFFFFFFFull)
        throw ToolError(name + " wants a number from 0 to 4294967295");
    return static_cast<std::uint32_t>(std::stoull(text));
}

FirmwarePackage readAnyPackage(const std::string& path)
{
    const std::vector<std::uint8_t> bytes = readFileBytes(path);
    PackageReading reading = readPackage(bytes);
    if (!reading.package)
        throw ToolError(path + " is not a readable firmware package");
    return std::move(*reading.package);
}

std::vector<std::uint8_t> textBytes(const std::string& text) { return {text.begin(), text.end()}; }

const char* memberName(std::size_t index)
{
    static const std::string_view names[] = {manifestMember, imageMember, notesMember, signatureMember};
    return names[index].data();
}

} // namespace

bool looksLikePackage(const std::vector<std::uint8_t>& bytes)
{
    return bytes.size() >= 512 && std::memcmp(bytes.data() + 257, "ustar", 5) == 0;
}

int makePackage(const std::vector<std::string>& args)
{
    Arguments arguments = split(args);
    if (!arguments.positional.empty())
        throw ToolError("package takes options only, not " + arguments.positional.front());
    const std::string output = arguments.need("-o");
    const std::string modelKey = arguments.need("--model");
    const ProbeModel* model = nullptr;
    for (const ProbeModel& candidate : probeModels)
        if (candidate.key == modelKey)
            model = &candidate;
    if (!model)
        throw ToolError("no model is called " + modelKey);

    FirmwarePackage package;
    package.image = readFileBytes(arguments.need("--image"));
    package.notes = readFileBytes(arguments.need("--notes"));
    if (package.image.size() > maxImageBytes || package.notes.size() > maxNotesBytes)
        throw ToolError("the image or the notes are larger than a package holds");
    if (!imageIsValid(package.image.data(), static_cast<std::uint32_t>(package.image.size())))
        throw ToolError("the image is not a firmware image (no header)");

    PackageManifest& manifest = package.manifest;
    manifest.model = std::string(model->key);
    manifest.product = model->productId;
    manifest.version = versionDescription(decodeImageHeader(package.image.data()));
    manifest.securityVersion = decimalNumber(arguments.need("--security-version"), "--security-version");
    manifest.minProgram = arguments.take("--min-program").value_or(QV_VERSION);
    if (!parseProgramVersion(manifest.minProgram))
        throw ToolError("--min-program wants a program version such as 0.1.0");
    manifest.created = arguments.take("--created").value_or(nowUtc());
    manifest.imageSize = package.image.size();
    manifest.notesSize = package.notes.size();

    const std::optional<std::string> key = arguments.take("--key");
    const std::optional<std::string> keyId = arguments.take("--key-id");
    const std::optional<std::string> bytesOut = arguments.take("--signed-bytes");
    arguments.noneLeft();
    if (key.has_value() == keyId.has_value() || (keyId.has_value() != bytesOut.has_value()))
        throw ToolError("package wants --key PRIVATE.pem, or --key-id ID with --signed-bytes FILE");
    std::optional<PackageSigner> signer;
    if (key) {
        signer = loadSigner(*key);
        manifest.keyId = signer->keyId;
    } else {
        manifest.keyId = *keyId;
    }
    package.manifestBytes = textBytes(manifestText(manifest));
    // Read back as the updater reads it: what the tool makes, the updater takes.
    std::string detail;
    PackageManifest check;
    if (parseManifest(manifestText(manifest), check, detail) != PackageDefect::None)
        throw ToolError("the manifest would not be read back (" + detail + "): check --key-id and --created");

    if (signer)
        package.signature = signer->sign(signedBytes(package));
    else
        writeFileBytes(*bytesOut, signedBytes(package));
    writeFileBytes(output, writePackage(package, static_cast<std::uint32_t>(std::time(nullptr))));
    return 0;
}

int attachSignature(const std::vector<std::string>& args)
{
    Arguments arguments = split(args);
    const std::string output = arguments.need("-o");
    arguments.noneLeft();
    if (arguments.positional.size() != 2)
        throw ToolError("attach needs a package and a signature file (DER)");
    FirmwarePackage package = readAnyPackage(arguments.positional[0]);
    package.signature = readFileBytes(arguments.positional[1]);
    if (package.signature.empty() || package.signature.size() > maxSignatureBytes)
        throw ToolError(arguments.positional[1] + " is not a signature (DER, at most 128 bytes)");
    writeFileBytes(output, writePackage(package, static_cast<std::uint32_t>(std::time(nullptr))));
    return 0;
}

int writeSignedBytes(const std::vector<std::string>& args)
{
    Arguments arguments = split(args);
    const std::string output = arguments.need("-o");
    arguments.noneLeft();
    if (arguments.positional.size() != 1)
        throw ToolError("signed-bytes needs one package");
    writeFileBytes(output, signedBytes(readAnyPackage(arguments.positional[0])));
    return 0;
}

int inspectPackage(const std::string& path, const std::vector<std::uint8_t>& bytes, std::ostream& out)
{
    PackageReading reading = readPackage(bytes);
    if (!reading.package)
        throw ToolError(path + " is not a readable firmware package"
                        + (reading.detail.empty() ? std::string() : " (" + reading.detail + ")"));
    const FirmwarePackage& package = *reading.package;
    const std::vector<std::uint8_t>* members[] = {&package.manifestBytes, &package.image, &package.notes,
                                                  &package.signature};
    out << "package " << path << '\n';
    for (std::size_t i = 0; i < 4; ++i)
        if (i < 3 || !package.signature.empty())
            out << "  " << memberName(i) << ": " << members[i]->size() << " bytes\n";
    if (package.signature.empty())
        out << "  (not signed)\n";
    out << '\n' << std::string(package.manifestBytes.begin(), package.manifestBytes.end()) << '\n';
    const std::vector<std::string> problems = reportImage(package.image, out);
    for (const std::string& problem : problems)
        out << "image: " << problem << '\n';
    return problems.empty() ? 0 : 1;
}
