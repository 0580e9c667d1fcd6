#include "firmware/Catalogue.h"

#include "link/DeviceRecord.h"

#include <gtest/gtest.h>

#include <string>

namespace {

DeviceRecord probe(std::uint16_t productId, std::string serial)
{
    DeviceRecord record;
    record.vendorId = 0x7A11;
    record.productId = productId;
    record.serialNumber = std::move(serial);
    return record;
}

// Row index in the catalogue, -1 for none.
int rowFor(std::uint16_t productId, const std::string& serial)
{
    const FirmwareCatalogueEntry* entry = catalogueEntryFor(probe(productId, serial));
    // The subtraction is defined only while the entry points into the same array that
    // firmwareCatalogue() views; a lookup returning a copy would break it.
    return entry ? static_cast<int>(entry - firmwareCatalogue().data()) : -1;
}

} // namespace

// Pins the seed's four models and their order; a model added to firmware/models.csv comes after
// them and is not refused here.
TEST(Catalogue, RowsInOrder)
{
    struct Row {
        const char* name;
        std::uint32_t loadAddress, imageLength, notesLength;
        bool reopens;
    };
    const Row expected[] = {
        {"Quorvex Tallis", 0x2000, 113256, 1729, false},
        {"Quorvex Wren", 0x6000, 38124, 1374, true},
        {"Quorvex Heron", 0x6000, 349968, 761, true},
        {"Quorvex Plover", 0x2000, 15668, 586, false},
    };
    const auto rows = firmwareCatalogue();
    ASSERT_GE(rows.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(rows[i].modelName, expected[i].name);
        EXPECT_EQ(rows[i].loadAddress, expected[i].loadAddress) << expected[i].name;
        EXPECT_EQ(rows[i].imageLength, expected[i].imageLength) << expected[i].name;
        EXPECT_EQ(rows[i].releaseNotesLength, expected[i].notesLength) << expected[i].name;
        EXPECT_EQ(rows[i].reopensAfterConnect, expected[i].reopens) << expected[i].name;
    }
    for (const FirmwareCatalogueEntry& row : rows) {
        EXPECT_NE(row.image, nullptr) << row.modelName;
        EXPECT_NE(row.releaseNotes, nullptr) << row.modelName;
    }
    EXPECT_EQ(rows.data(), FirmwareCatalogue.data());
}

TEST(Catalogue, LookupByProductAndSerialNumber)
{
    struct Case {
        std::uint16_t productId;
        std::string serial;
        int row;
    };
    // Only product 4 depends on the serial number, and the dividing text is "04020000".
    // "0401ZZZZZZ" is longer but loses at its fourth character, '1' against '2', so it gets no
    // row.
    const Case cases[] = {
        {3, "", 0},
        {3, "00000001", 0},
        {4, "04020000", 1},
        {4, "04020000 ", 1},     // longer text sorts after its beginning
        {4, "05000000", 1},
        {4, "1", 1},             // greater at the first character
        {4, "\xC4" "0000000", 1}, // characters compare by unsigned code
        {4, "", -1},
        {4, "0402", -1},         // a proper beginning sorts first
        {4, "0402000", -1},
        {4, "04019999", -1},
        {4, "0401ZZZZZZ", -1},
        {4, "04 20000", -1},
        {5, "", 3},
        {5, "04020000", 3},
        {5, "anything", 3},
        {16, "", 2},
        {16, "04019999", 2},
        {16, "zzz", 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rowFor(c.productId, c.serial), c.row)
            << "product " << c.productId << " serial \"" << c.serial << '"';
}

// Every product of the model table has its row; every other product none.
TEST(Catalogue, OtherProductsAreNotSupported)
{
    for (const ProbeModel& model : probeModels)
        EXPECT_EQ(rowFor(model.productId, std::string(model.firstSerial)), static_cast<int>(model.catalogueRow))
            << "product " << model.productId;
    for (unsigned id = 0; id <= 0xFFFF; ++id) {
        if (probeModelFor(static_cast<std::uint16_t>(id)))
            continue;
        for (const char* serial : {"", "04020000", "99999999"})
            ASSERT_EQ(rowFor(static_cast<std::uint16_t>(id), serial), -1) << "product " << id;
    }
}

TEST(Catalogue, OnlyProductAndSerialAreConsulted)
{
    DeviceRecord record = probe(4, "04020000");
    // A different vendor, path and driver key must still give row 1, so filtering by vendor has to
    // happen before the lookup.
    record.vendorId = 0x1234;
    record.devicePath = "\\\\?\\usb#vid_1234&pid_0004";
    record.driverKey = "{36fc9e60-c465-11cf-8056-444553540000}\\0007";
    EXPECT_EQ(catalogueEntryFor(record), &FirmwareCatalogue[1]);
}
