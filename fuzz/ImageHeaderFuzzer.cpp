// Image headers and their version text from any bytes, and the catalogue lookup from any
// product number and serial number.

#include "FuzzInput.h"

#include "firmware/Catalogue.h"
#include "firmware/ImageHeader.h"
#include "link/DeviceRecord.h"
#include "platform/ByteOrder.h"

#include <string>

using fuzzing::require;

namespace {

// Recomputes validity and version text straight from the raw bytes and compares them with the
// header functions. An image may have the wrong magic number and still be decoded, as decoding
// needs only the length.
void checkHeader(const std::vector<std::uint8_t>& image)
{
    const bool valid = image.size() >= imageHeaderSize && loadLe32(image) == imageMagic;
    require(imageIsValid(image.data(), static_cast<std::uint32_t>(image.size())) == valid,
            "valid exactly by length and magic number");
    if (image.size() < imageHeaderSize)
        return;

    const ImageHeader header = decodeImageHeader(image.data());
    const auto encoded = encodeImageHeader(header);
    // Only the first 64 bytes are compared; any payload after them is ignored.
    require(std::equal(encoded.begin(), encoded.end(), image.begin()), "a header encodes back to its bytes");
    require(header.versionMajor == loadLe16(image, 20) &&
                header.versionMinor == loadLe16(image, 22),
            "version numbers at 20 and 22");

    std::string build;
    // The bound of 64 ends the text when no zero byte occurs in the field.
    for (std::size_t i = 24; i < 64 && image[i] != 0; ++i)
        build += static_cast<char>(image[i]);
    const std::string expected =
        std::to_string(header.versionMajor) + "." + std::to_string(header.versionMinor) + " - " + build;
    require(versionDescription(header) == expected, "version, full stop, version, \" - \", build text");
}

void checkCatalogue(fuzzing::FuzzInput& input)
{
    DeviceRecord record;
    record.vendorId = input.word16();
    // The first byte picks the width: below 128 the product number is a single byte, so the few
    // supported numbers turn up often; otherwise it is any 16-bit value.
    record.productId = input.byte() < 128 ? input.byte() : input.word16();
    record.serialNumber = input.text(input.byte() % 16);
    const FirmwareCatalogueEntry* entry = catalogueEntryFor(record);
    const auto rows = firmwareCatalogue();
    const FirmwareCatalogueEntry* expected = nullptr;
    // The expected rows are written out by position, so reordering the catalogue or adding a model
    // requires a change here.
    switch (record.productId) {
    case 3:
        expected = &rows[0];
        break;
    case 4:
        // This compares text, not numbers: "04019999" is below the limit, while "1" is above it
        // because its first character is greater.
        expected = record.serialNumber >= std::string("04020000") ? &rows[1] : nullptr;
        break;
    case 5:
        expected = &rows[3];
        break;
    case 16:
        expected = &rows[2];
        break;
    default:
        break;
    }
    require(entry == expected, "the row of the product number (and serial number for product 4)");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzing::FuzzInput input(data, size);
    // A quarter of the first byte's values lead to the catalogue check. Empty input does too, as
    // its bytes read as 0.
    if (input.byte() % 4 == 0) {
        checkCatalogue(input);
        return 0;
    }
    checkHeader(input.rest());
    return 0;
}
