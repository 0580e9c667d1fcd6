// quorvex-image: packs a payload into a firmware image and inspects images.
#include "platform/CommandArguments.h"
#include "tools/quorvex-image/FileBytes.h"
#include "tools/quorvex-image/ImagePacking.h"
#include "tools/quorvex-image/ImageReport.h"
#include "tools/quorvex-image/PackageCommands.h"
#include "tools/quorvex-image/ToolError.h"

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#ifndef QV_VERSION
// Must be a string literal, since --version joins it to its neighbours at compile time.
#define QV_VERSION "unknown"
#endif

namespace {

constexpr const char* usage =
    "Usage: quorvex-image pack <payload-file> <major.minor> <build-text> [filler-byte] -o <image-file>\n"
    "       quorvex-image inspect <image-or-package-file>\n"
    "       quorvex-image package --model KEY --image IMAGE --notes NOTES --security-version N\n"
    "                     [--min-program V] [--created TIME] --key PRIVATE.pem -o <package-file>\n"
    "       quorvex-image package ... --key-id ID --signed-bytes FILE -o <package-file>\n"
    "       quorvex-image attach <package-file> <signature.der> -o <package-file>\n"
    "       quorvex-image signed-bytes <package-file> -o FILE\n"
    "\n"
    "Packs a payload into a Quorvex firmware image, makes signed firmware packages (.qvpkg), and\n"
    "inspects both.\n"
    "\n"
    "Commands:\n"
    "  pack             writes a 64-byte header and the payload; filler-byte (default 0) fills\n"
    "                   the build-text field after its zero byte\n"
    "  inspect          prints the header and exits 1 when it disagrees with the image; for a\n"
    "                   package, its members, its manifest and its image's header\n"
    "  package          a firmware package of IMAGE and NOTES for model KEY, signed with the P-256\n"
    "                   key PRIVATE.pem (ECDSA, SHA-256); or, with --key-id (the SHA-256 of the\n"
    "                   public key's DER, in hex), unsigned, with the bytes to sign in FILE:\n"
    "                   openssl dgst -sha256 -sign PRIVATE.pem -out SIG.der FILE\n"
    "                   --min-program is the oldest program that may install it (this one's\n"
    "                   version when not given); --created YYYY-MM-DDTHH:MM:SSZ (now)\n"
    "  attach           the package with the signature SIG.der (DER) added\n"
    "  signed-bytes     the bytes a package's signature is over: manifest, image and notes\n"
    "\n"
    "Options:\n"
    "  -o FILE          the file to write\n"
    "  --help, -h       this text\n"
    "  --version        the program's version\n";

// A mistake in the command line itself, answered with the usage text and status 2; other
// ToolErrors give status 1 without it.
struct UsageError : ToolError {
    using ToolError::ToolError;
};

int pack(const std::vector<std::string>& args)
{
    std::vector<std::string> positional;
    std::string output;
    // -o may stand anywhere among the arguments, and the last one wins. Other words starting with
    // a dash are taken as positional.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o") {
            if (i + 1 == args.size())
                throw UsageError("-o needs a file name");
            output = args[++i];
        } else {
            positional.push_back(args[i]);
        }
    }
    // An empty name after -o counts as missing.
    if (output.empty() || positional.size() < 3 || positional.size() > 4)
        throw UsageError("pack needs a payload file, a version, a build text and -o <image-file>");

    // Version and filler are parsed before the payload is read, and the image is complete before
    // anything is written, so bad input leaves an existing output file alone.
    const FirmwareVersion version = parseVersion(positional[1]);
    const std::uint8_t filler = positional.size() == 4 ? parseFillerByte(positional[3]) : 0;
    const auto image = packImage(readFileBytes(positional[0]), version, positional[2], filler);
    writeFileBytes(output, image);
    return 0;
}

int inspect(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        throw UsageError("inspect needs exactly one image file");
    const std::vector<std::uint8_t> bytes = readFileBytes(args[0]);
    if (looksLikePackage(bytes))
        return inspectPackage(args[0], bytes, std::cout);
    const auto problems = reportImage(bytes, std::cout);
    for (const auto& problem : problems)
        std::cerr << "quorvex-image: " << args[0] << ": " << problem << '\n';
    return problems.empty() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::string refusal;
    const std::optional<std::vector<std::string>> arguments = platform::commandArguments(argc, argv, refusal);
    if (!arguments) {
        std::cerr << "quorvex-image: " << refusal << '\n';
        return 2;
    }
    const std::vector<std::string> args(arguments->begin() + (arguments->empty() ? 0 : 1), arguments->end());
    const std::string command = arguments->empty() ? "" : arguments->front();
    if (command == "--help" || command == "-h") {
        std::cout << usage;
        return 0;
    }
    if (command == "--version") {
        std::cout << "quorvex-image " QV_VERSION "\n";
        return 0;
    }
    try {
        if (command == "pack")
            return pack(args);
        if (command == "inspect")
            return inspect(args);
        if (command == "package")
            return makePackage(args);
        if (command == "attach")
            return attachSignature(args);
        if (command == "signed-bytes")
            return writeSignedBytes(args);
        throw UsageError(command.empty() ? "no command given" : "unknown command " + command);
    } catch (const UsageError& error) {
        std::cerr << "quorvex-image: " << error.what() << '\n' << usage;
        return 2;
    } catch (const ToolError& error) {
        std::cerr << "quorvex-image: " << error.what() << '\n';
        return 1;
    } catch (const std::exception& error) {
        std::cerr << "quorvex-image: " << error.what() << '\n';
        return 1;
    }
}
