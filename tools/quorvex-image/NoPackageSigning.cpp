#include "tools/quorvex-image/PackageSigning.h"

#include "tools/quorvex-image/ToolError.h"

PackageSigner loadSigner(const std::string&)
{
    throw ToolError("this build signs no packages: make one with --key-id and --signed-bytes, sign the bytes "
                    "elsewhere (openssl dgst -sha256 -sign), and attach the signature");
}

std::vector<std::uint8_t> PackageSigner::sign(const std::vector<std::uint8_t>&) const { return {}; }
