/*
 * Checks how USB instance ids become device records, and how attached devices are listed and then
 * selected by vendor and product. The first part parses single ids from a table. The second
 * installs a scripted device database as the platform service, so that listAttachedUsbDevices
 * walks its entries by index, and passes the resulting records to selectDevices.
 */
#include "link/Discovery.h"
#include "platform/Platform.h"

#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

struct RecordCase {
    const char* instanceId;
    // When false, the test stops after seeing that there is no record, and the fields below are
    // not compared.
    bool makesRecord;
    std::uint16_t vendorId;
    std::uint16_t productId;
    const char* serial;
};

class RecordFromInstanceId : public ::testing::TestWithParam<RecordCase> {};

TEST_P(RecordFromInstanceId, ParsesFieldsAsTheSystemWritesThem)
{
    const RecordCase& c = GetParam();
    // The path and driver key are handed through unchanged; only the instance id is parsed.
    std::optional<DeviceRecord> record = deviceRecordFrom({c.instanceId, "path", "key"});
    ASSERT_EQ(record.has_value(), c.makesRecord);
    if (!record)
        return;
    EXPECT_EQ(record->vendorId, c.vendorId);
    EXPECT_EQ(record->productId, c.productId);
    EXPECT_EQ(record->serialNumber, c.serial);
    EXPECT_EQ(record->spareText, "");
    EXPECT_EQ(record->devicePath, "path");
    EXPECT_EQ(record->driverKey, "key");
}

// An id needs a third segment to make a record, even an empty one: a trailing backslash is enough,
// while an id ending after the product is refused. Missing or short numbers become 0 instead of
// refusing the record. In "PID_12&MI_00" the number ends at the '&', giving 0x12. Third segments
// such as "5&2B3C4D5&0&1" and "4&1&0" are not serial numbers and leave the field empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordFromInstanceId,
    ::testing::Values(
        RecordCase{R"(USB\VID_7A11&PID_0010\QV123456)", true, 0x7A11, 16, "QV123456"},
        RecordCase{R"(usb\vid_7a11&pid_0003\AbC)", true, 0x7A11, 3, "AbC"}, // serial keeps its case
        RecordCase{R"(USB\VID_7A11&PID_0004\5&2B3C4D5&0&1)", true, 0x7A11, 4, ""},
        RecordCase{R"(USB\VID_7A11&PID_0004\X)", true, 0x7A11, 4, "X"},
        RecordCase{R"(USB\VID_7A11&PID_0004\)", true, 0x7A11, 4, ""},
        RecordCase{R"(USB\VID_7A11&PID_0004\S1\extra\more)", true, 0x7A11, 4, "S1"},
        RecordCase{R"(USB\VID_7A11&PID_0004)", false, 0, 0, ""},
        RecordCase{"", false, 0, 0, ""},
        RecordCase{R"(USB\PID_0004&VID_7A1\S)", true, 0, 4, "S"},   // "vid_" with 3 characters left
        RecordCase{R"(USB\VID_7A11&PID_12&MI_00\S)", true, 0x7A11, 0x12, "S"},
        RecordCase{R"(USB\ROOT_HUB20\4&1&0)", true, 0, 0, ""},
        RecordCase{R"(USB\VID_FFFF&PID_FFFF\S)", true, 0xFFFF, 0xFFFF, "S"}),
    [](const auto& tested) { return testsupport::caseNameOf(tested.param.instanceId); });

// A database that serves a fixed list, for the listing rules.
class ListDatabase final : public platform::DeviceDatabase {
public:
    std::vector<InterfaceEntry> entries;
    // Indices that answer Skipped although an entry exists there.
    std::vector<std::uint32_t> skipped;
    bool bindOk = true;
    // Makes presentInterfaces return null, which is a different failure from bind() returning
    // false.
    bool noSet = false;
    std::uint32_t highestIndexAsked = 0;
    int binds = 0;

    bool bind() override
    {
        ++binds;
        return bindOk;
    }
    std::unique_ptr<platform::InterfaceSet> presentInterfaces(const platform::Guid& guid) override
    {
        EXPECT_EQ(guid, platform::guidDevinterfaceUsbDevice);
        if (noSet)
            return nullptr;
        return std::make_unique<Set>(*this);
    }

private:
    struct Set final : platform::InterfaceSet {
        // The set refers back to the database, so entries or flags changed later are seen by a set
        // that is already open, and the database must outlive it.
        explicit Set(ListDatabase& owner) : db(owner) {}
        Status entry(std::uint32_t index, InterfaceEntry& out) override
        {
            // Recorded before the range check, so an index past the end also counts as asked.
            db.highestIndexAsked = std::max(db.highestIndexAsked, index);
            if (index >= db.entries.size())
                return Status::NoMoreItems;
            // Skipped concerns one index and the caller has to go on, whereas NoMoreItems above
            // ends the list.
            if (std::find(db.skipped.begin(), db.skipped.end(), index) != db.skipped.end())
                return Status::Skipped;
            out = db.entries[index];
            return Status::Ok;
        }
        ListDatabase& db;
    };
};

class Listing : public ::testing::Test {
protected:
    ListDatabase db;
    // The scope holds a pointer to db, so db is declared first and destroyed last. The clock and
    // pipe services stay null because listing needs neither.
    platform::ScopedServices scope{{nullptr, nullptr, &db}};

    void add(const std::string& id) { db.entries.push_back({id, "path-" + id, "key"}); }
};

TEST_F(Listing, NoDevicesNoSetOrNoBindingGiveEmptyLists)
{
    EXPECT_TRUE(listAttachedUsbDevices().empty());
    EXPECT_TRUE(selectDevices({}, quorvexVendorId, -1).empty());
    add(R"(USB\VID_7A11&PID_0003\A)");
    db.noSet = true;
    EXPECT_TRUE(listAttachedUsbDevices().empty());
    db.noSet = false;
    db.bindOk = false;
    EXPECT_TRUE(listAttachedUsbDevices().empty());
    db.bindOk = true;
    // Once both faults are lifted the same entry is listed again, so a failed attempt must not be
    // remembered.
    EXPECT_EQ(listAttachedUsbDevices().size(), 1u);
}

TEST_F(Listing, KeepsOrderSkipsBadIndicesAndSelectsByVendorAndProduct)
{
    add(R"(USB\VID_7A11&PID_0003\A)");
    add(R"(USB\VID_046D&PID_C52B\B)");
    add(R"(USB\VID_7A11&PID_0004\C)");
    add(R"(USB\TWO_SEGMENTS)");
    add(R"(USB\VID_7A11&PID_0010\D)");
    add(R"(USB\VID_7A11&PID_0004\E)");
    // Index 2 is the record with serial "C". Together with the id of only two segments, that
    // leaves four of the six entries, and those after the gap must still be found.
    db.skipped = {2};

    std::vector<DeviceRecord> all = listAttachedUsbDevices();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].serialNumber, "A");
    EXPECT_EQ(all[1].serialNumber, "B");
    EXPECT_EQ(all[2].serialNumber, "D");
    EXPECT_EQ(all[3].serialNumber, "E");

    // A value of -1 matches any vendor or product.
    std::vector<DeviceRecord> probes = selectDevices(all, quorvexVendorId, -1);
    ASSERT_EQ(probes.size(), 3u);
    EXPECT_EQ(probes[0].serialNumber, "A");
    EXPECT_EQ(probes[2].serialNumber, "E");
    // "C" has product 4 as well but was skipped while listing, so only "E" is left.
    std::vector<DeviceRecord> product4 = selectDevices(all, -1, 4);
    ASSERT_EQ(product4.size(), 1u);
    EXPECT_EQ(product4[0].serialNumber, "E");
    EXPECT_EQ(selectDevices(all, -1, -1), all);
    EXPECT_EQ(all.size(), 4u); // the input list is left alone

    // A list handed over gives the same selection, in the same order.
    for (auto [vendor, product] : {std::pair{std::int32_t{quorvexVendorId}, -1}, {-1, 4}, {-1, -1}, {0x046D, 3}})
        EXPECT_EQ(selectDevices(std::vector<DeviceRecord>(all), vendor, product), selectDevices(all, vendor, product));
}

TEST_F(Listing, ExaminesAtMost127Indices)
{
    for (int i = 0; i < 200; ++i)
        add(R"(USB\VID_7A11&PID_0004\S)" + std::to_string(i));
    std::vector<DeviceRecord> all = listAttachedUsbDevices();
    ASSERT_EQ(all.size(), 127u);
    EXPECT_EQ(all.back().serialNumber, "S126");
    // With 200 entries, indices 0 to 126 are asked for. Checking the index as well as the size
    // shows that the limit stops the questions and does not merely cut the result.
    EXPECT_EQ(db.highestIndexAsked, 126u);
}

} // namespace
