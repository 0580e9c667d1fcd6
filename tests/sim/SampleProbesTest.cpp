/*
 * Checks that the sample probes agree with the firmware catalogue and that serial numbers count up
 * as expected.
 */
#include "sim/SampleProbes.h"

#include "firmware/Catalogue.h"
#include "link/DeviceRecord.h"

#include <gtest/gtest.h>

TEST(SampleProbes, EachIsAUnitOfItsRowsModel)
{
    for (const sim::SampleProbe& sample : sim::sampleProbes) {
        DeviceRecord record{.vendorId = quorvexVendorId, .productId = sample.productId, .serialNumber = sample.serial};
        // Compares addresses, so an equal copy of the row would not do.
        EXPECT_EQ(catalogueEntryFor(record), &firmwareCatalogue()[sample.catalogueRow]) << sample.name;
        EXPECT_EQ(sim::sampleProbeFor(sample.productId), &sample) << sample.name;
    }
    EXPECT_EQ(sim::sampleProbeFor(0), nullptr);
}

TEST(SampleProbes, NextSerialCountsTheTrailingDigitsUp)
{
    // A carry stays within the digits while it can: 0099 becomes 0100. When it runs out of them,
    // or there are none, a 1 goes at the end: 99 gives 001.
    const struct {
        const char* serial;
        const char* next;
    } cases[] = {
        {"T0000301", "T0000302"}, {"T0000309", "T0000310"}, {"H0099", "H0100"},
        {"99", "001"},            {"ABC", "ABC1"},          {"", "1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sim::nextSerial(c.serial), c.next) << c.serial;
}
