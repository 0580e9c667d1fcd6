// The pieces of the production station on their own: the slots file, the unit's record and its
// forms, and the program run after each unit.

#include "cli/CommandLine.h"
#include "cli/FleetReport.h"
#include "cli/station/SlotsFile.h"
#include "cli/station/Station.h"
#include "cli/station/StationOptions.h"
#include "cli/station/UnitRecord.h"
#include "platform/DurableFile.h"
#include "tests/support/FileText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace cli;

namespace {

// The name is made of the process id and the running test's name, so an object can be made only
// inside a test: outside one, current_test_info() is null. The directory is emptied on
// construction and removed with the object.
class ScratchDirectory {
public:
    ScratchDirectory()
        : path_(std::filesystem::temp_directory_path() / ("qv-station-" + std::to_string(::getpid()) + "-" +
                                                          ::testing::UnitTest::GetInstance()->current_test_info()->name()))
    {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchDirectory() { std::filesystem::remove_all(path_); }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace

TEST(SlotsFile, ReadsPortsAndLabelsSkippingCommentsAndBlankLines)
{
    const SlotsParse parse = parseSlots("# station 3\n"
                                        "\n"
                                        "1-4.1  A1\n"
                                        "   1-4.2\tLeft socket #2  \r\n"
                                        "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(4)#USB(3) Über 3\n"
                                        "  # 1-4.4 B4\n"
                                        "1-4.5 last");
    ASSERT_EQ(parse.error, "");
    ASSERT_EQ(parse.file.slots.size(), 4u);
    EXPECT_EQ(parse.file.labelAt("1-4.1"), "A1");
    EXPECT_EQ(parse.file.labelAt("1-4.2"), "Left socket #2");
    EXPECT_EQ(parse.file.labelAt("PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(4)#USB(3)"), "Über 3");
    EXPECT_EQ(parse.file.labelAt("1-4.5"), "last");
    EXPECT_EQ(parse.file.labelAt("1-4.4"), std::nullopt);
    EXPECT_EQ(parse.file.labelAt("1-4"), std::nullopt);

    // What the learn mode writes reads back as the same slots.
    // An editor's byte-order mark is no part of the first port.
    const SlotsParse marked = parseSlots("\xEF\xBB\xBF" "1-4.1 A1\n1-4.2 A2\n");
    ASSERT_EQ(marked.error, "");
    EXPECT_EQ(marked.file.labelAt("1-4.1"), "A1");

    const SlotsParse again = parseSlots(parse.file.text());
    ASSERT_EQ(again.error, "");
    ASSERT_EQ(again.file.slots.size(), parse.file.slots.size());
    for (std::size_t i = 0; i < again.file.slots.size(); ++i) {
        EXPECT_EQ(again.file.slots[i].port, parse.file.slots[i].port);
        EXPECT_EQ(again.file.slots[i].label, parse.file.slots[i].label);
    }
}

TEST(SlotsFile, AMalformedFileNamesItsLineAndColumn)
{
    struct Case {
        const char* text;
        std::size_t line;
        std::size_t column;
        const char* error;
    };
    // Columns start at 1 and point at the offending part. In the second case two blanks, a
    // three-character port and three blanks make 8 characters, so the missing label is at 9. A
    // repeated port is reported at the port, a repeated label at the label.
    const Case cases[] = {
        {"1-1 A\n1-2\n", 2, 4, "a label is to follow the port"},
        {"1-1 A\n  1-2   \n", 2, 9, "a label is to follow the port"},
        {"1-1 A\n1-2 B\n 1-1 C\n", 3, 2, "the port 1-1 has a slot already"},
        {"1-1 A\n1-2 A\n", 2, 5, "the label A is taken already"},
        {"1-1 ?\n", 1, 5, "\"?\" stands for a port no slot names"},
        // Columns count characters, not bytes.
        {"1-1 Ü\n1-2 ÄÖ\x01x\n", 2, 7, "a control character"},
        {"1-1 \xff\n", 1, 5, "a byte that is not UTF-8 text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const SlotsParse parse = parseSlots(c.text);
        EXPECT_EQ(parse.error, c.error);
        EXPECT_EQ(parse.line, c.line);
        EXPECT_EQ(parse.column, c.column);
        // The valid lines before the error are given up as well, so a caller never works with half
        // a file.
        EXPECT_TRUE(parse.file.slots.empty()) << "a broken file gives no slots";
    }
    EXPECT_EQ(slotsErrorText("slots.txt", parseSlots("1-1 A\n1-2\n")),
              "slots.txt, line 2, column 4: a label is to follow the port");
}

TEST(SlotsFile, TheAtomicWriteReplacesTheFileWholeAndLeavesNothingBeside)
{
    ScratchDirectory scratch;
    const std::filesystem::path file = scratch / "slots.txt";
    std::ofstream(file) << "1-1 old\n";
    std::string error;
    ASSERT_TRUE(platform::replaceFileAtomically(file.string(), "1-1 A\n1-2 B\n", error)) << error;
    EXPECT_EQ(testsupport::fileText(file), "1-1 A\n1-2 B\n");
    // The target itself is the one entry allowed to remain.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(scratch.path()))
        ++entries;
    EXPECT_EQ(entries, 1u) << "a temporary file was left beside it";

    // Into a folder that does not exist: fails, names why.
    EXPECT_FALSE(platform::replaceFileAtomically((scratch / "no/such/slots.txt").string(), "x", error));
    EXPECT_NE(error, "");
}

namespace {

// The message and the hook stay at their defaults, which the tests below rely on: empty fields in
// CSV, null in JSON. The 2.5 seconds agree with the two times, 11.623 - 9.123.
UnitRecord sampleRecord()
{
    UnitRecord record;
    record.station = "line 2";
    record.slot = "A1";
    record.serial = "04020017";
    record.model = "Quorvex Tallis";
    record.versionBefore = "1.0 - Build: x";
    record.versionAfter = "1.1 - Build: y";
    record.imageChecksum = "0badf00d";
    record.start = "2026-12-20T18:23:09.123Z";
    record.end = "2026-12-20T18:23:11.623Z";
    record.seconds = 2.5;
    record.result = "done";
    return record;
}

} // namespace

TEST(UnitRecord, TimesAreUtcIso8601WithMilliseconds)
{
    using namespace std::chrono;
    // The second case is the last millisecond of a leap day: its midnight plus 86399999 ms. The
    // last lies before 1970 and needs rounding down; rounding towards zero would give the wrong
    // second.
    const struct {
        long long ms;
        const char* text;
    } cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {951782400000 + 86399999, "2000-02-29T23:59:59.999Z"},
        {1798050189123, "2026-12-23T18:23:09.123Z"},
        {-1, "1969-12-31T23:59:59.999Z"},
    };
    // The clock's own tick differs between platforms, so the milliseconds are converted to it
    // explicitly.
    for (const auto& c : cases)
        EXPECT_EQ(utcTimeText(system_clock::time_point(duration_cast<system_clock::duration>(milliseconds(c.ms)))), c.text);
}

TEST(UnitRecord, CsvFieldsAreQuotedAsRfc4180SaysAndFormulasDefused)
{
    UnitRecord record = sampleRecord();
    EXPECT_EQ(unitCsvRow(record), "line 2,A1,04020017,Quorvex Tallis,1.0 - Build: x,1.1 - Build: y,0badf00d,"
                                  "2026-12-20T18:23:09.123Z,2026-12-20T18:23:11.623Z,2.500,done,,\r\n");
    record.serial = "a,\"b\"\r\nc";
    record.slot = "x\"y";
    record.message = "=HYPERLINK(\"http://x\")";
    record.versionBefore = "\xff";
    const std::string row = unitCsvRow(record);
    EXPECT_EQ(row, "line 2,\"x\"\"y\",\"a,\"\"b\"\"\r\nc\",Quorvex Tallis,\xEF\xBF\xBD,1.1 - Build: y,0badf00d,"
                   "2026-12-20T18:23:09.123Z,2026-12-20T18:23:11.623Z,2.500,done,\"'=HYPERLINK(\"\"http://x\"\")\",\r\n");
    // The station's name and the slot's label are the user's, and as foreign to a spreadsheet.
    record = sampleRecord();
    record.station = "=1+2";
    record.slot = "@A1";
    EXPECT_TRUE(unitCsvRow(record).starts_with("'=1+2,'@A1,04020017,")) << unitCsvRow(record);
    EXPECT_EQ(unitCsvHeader(),
              "station,slot,serial,model,version_before,version_after,image_checksum,start,end,seconds,result,message,hook\r\n");
}

TEST(UnitRecord, JsonLineHasEveryKeyOnOneLine)
{
    UnitRecord record = sampleRecord();
    // A raw line break would split the record over two lines of the log; escaped, it keeps one
    // record to one line.
    record.serial = "a\nb\"";
    record.hook = "exit status 3";
    EXPECT_EQ(unitJsonLine(record),
              "{\"event\": \"unit\", \"station\": \"line 2\", \"slot\": \"A1\", \"serial\": \"a\\nb\\\"\", "
              "\"model\": \"Quorvex Tallis\", \"versionBefore\": \"1.0 - Build: x\", \"versionAfter\": \"1.1 - Build: y\", "
              "\"imageChecksum\": \"0badf00d\", \"start\": \"2026-12-20T18:23:09.123Z\", "
              "\"end\": \"2026-12-20T18:23:11.623Z\", \"seconds\": 2.500, \"result\": \"done\", \"message\": null, "
              "\"hook\": \"exit status 3\"}\n");
}

TEST(UnitRecord, ACsvFileGetsOneHeaderRowWhateverTheRunsAppending)
{
    ScratchDirectory scratch;
    const std::string path = (scratch / "units.csv").string();
    // The first pass creates the file and the second finds it with a row in it. Each pass drops
    // its RecordFile before the next opens the path, as two runs of the program would.
    for (int run = 0; run < 2; ++run) {
        std::string error;
        std::unique_ptr<RecordFile> file = RecordFile::open(path, RecordFile::Format::Csv, error);
        ASSERT_TRUE(file) << error;
        ASSERT_TRUE(file->append(sampleRecord()));
    }
    EXPECT_EQ(testsupport::fileText(path), unitCsvHeader() + unitCsvRow(sampleRecord()) + unitCsvRow(sampleRecord()));
    std::string error;
    // The folder is not created for the caller: open() returns null and puts the reason in the
    // error.
    EXPECT_FALSE(RecordFile::open((scratch / "none/units.csv").string(), RecordFile::Format::Csv, error));
    EXPECT_NE(error, "");
}

// The record of a unit whose reopen cycle ran out says what the screen's line says, not the last
// attempt's "cannot open device driver", which reads as a missing access rule.
TEST(UnitRecord, AReopenCycleThatRanOutIsRecordedAsTheLineShowsIt)
{
    const ScratchDirectory scratch;
    const std::string csv = (scratch / "units.csv").string();
    Options options;
    options.station.csv = csv;
    std::ostringstream out;
    std::ostringstream err;
    std::istringstream in;
    Console console{out, err, in, false};
    std::string error;
    std::unique_ptr<Station> station = Station::open(options, console, error);
    ASSERT_TRUE(station) << error;
    FleetReport report(console, false, nullptr, false);
    FleetEvent failed;
    failed.kind = FleetEventKind::Failed;
    failed.device = DeviceRecord{0x7A11, 3, "H1", "", "1-4", ""};
    failed.message = "cannot open device driver";
    failed.reopenRanOut = true;
    failed.usbPath = "1-4";
    station->jobStarted(0, failed.device, failed.usbPath);
    station->unitEnded(failed, report);
    station->finish();
    const std::string shown = "the probe left the bus for its loader and was not back within 11 s";
    EXPECT_NE(out.str().find(shown), std::string::npos) << out.str();
    EXPECT_NE(testsupport::fileText(csv).find(shown), std::string::npos) << testsupport::fileText(csv);
}

TEST(StationOptions, TheHookTakesItsArgumentsUpToALoneDoubleDash)
{
    const ParsedArguments parsed =
        parseArguments({"watch", "--on-done", "label-printer", "--copies", "2", "--", "--station", "S"});
    EXPECT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.station.onDone, (std::vector<std::string>{"label-printer", "--copies", "2"}));
    EXPECT_EQ(parsed.options.station.station, "S") << "stops on the lone --";
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    };
    const Case cases[] = {
        {{"watch", "--on-done", "--"}, "--on-done needs a program"},
        {{"watch", "--on-done-timeout", "0"}, "--on-done-timeout wants a number of seconds from 1 to 999999"},
        {{"watch", "--on-done-timeout", "1x"}, "--on-done-timeout wants a number of seconds from 1 to 999999"},
        {{"watch", "--slots"}, "--slots needs a value"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseArguments(c.arguments).error, c.error);
    StationOptions slotsOnly;
    slotsOnly.slotsOnly = true;
    EXPECT_EQ(stationMismatch(slotsOnly), "--slots-only needs --slots");
    StationOptions timeout;
    timeout.onDoneTimeoutSeconds = 5;
    EXPECT_EQ(stationMismatch(timeout), "--on-done-timeout needs --on-done");
}

#include "cli/TerminalText.h"
#include "cli/station/StationTable.h"

TEST(StationTable, RowsFitTheTerminalsWidthAndHeightSoNothingWrapsOrScrolls)
{
    // The rate counts failed units too: 30 + 2 in 1800 s, half an hour, make 64.0 an hour.
    StationTotals totals{.name = "line 2", .done = 30, .failed = 2, .secondsUp = 1800};
    std::vector<SlotRow> slots;
    for (int i = 1; i <= 6; ++i) {
        SlotRow row;
        // Eleven characters for a column of eight, so the label is cut to seven and a "~". The
        // two-byte Ü counts as one character, or the columns after it would shift.
        row.label = "Über-slot-" + std::to_string(i);
        row.serial = "04020017";
        row.model = "Quorvex Tallis";
        row.phase = "writing";
        row.percent = 40 + i;
        row.lastResult = "done";
        row.lastTime = "18:23:09";
        row.done = static_cast<unsigned>(i);
        slots.push_back(row);
    }
    const std::vector<std::string> lines{"line one", "line two", "line three"};

    const std::vector<std::string> wide = stationTable(totals, slots, lines, 200, 50);
    // Two heading lines, the six slots, one line between and the three latest lines: 12 in all.
    ASSERT_EQ(wide.size(), 2 + slots.size() + 1 + lines.size());
    EXPECT_EQ(wide[0], "Station line 2  up 0:30:00  30 done, 2 failed  64.0 units/h");
    // 32 units in 2 s would come to 57600 an hour, so a dash stands there instead.
    StationTotals justUp = totals;
    justUp.secondsUp = 2;
    EXPECT_EQ(stationTable(justUp, slots, lines, 200, 50)[0], "Station line 2  up 0:00:02  30 done, 2 failed  - units/h")
        << "a rate from the first seconds";
    EXPECT_EQ(wide[1], "SLOT     SERIAL         MODEL           PHASE             LAST                   DONE FAIL");
    EXPECT_EQ(wide[2], "Über-sl~ 04020017       Quorvex Tallis  writing 41%       done 18:23:09             1    0");
    EXPECT_EQ(wide.back(), "line three");

    // Narrow and short: cut to one character less than the width (counted in characters), the
    // latest lines given up before the slots.
    for (auto [columns, rows] : {std::pair<std::size_t, std::size_t>{40, 9}, {20, 4}, {100, 12}}) {
        SCOPED_TRACE(testing::Message() << columns << "x" << rows);
        const std::vector<std::string> table = stationTable(totals, slots, lines, columns, rows);
        EXPECT_LE(table.size(), rows);
        for (const std::string& row : table) {
            // Every byte is counted except UTF-8 continuation bytes, those of the form 10xxxxxx,
            // which gives characters instead of bytes.
            std::size_t characters = 0;
            for (char c : row)
                characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
            EXPECT_LE(characters, columns - 1) << row;
        }
        // The headings take indexes 0 and 1 and the slots 2 to 7, so with 8 rows or more index 7
        // must be the last slot; with 4 rows index 3 is the second. "Übe" is four bytes long,
        // hence the 4.
        EXPECT_EQ(table[std::min<std::size_t>(rows, 8) - 1].substr(0, 4), "Übe") << "a slot row gave way to a line";
    }
}

// The station's name and the labels are the user's: escaped as a probe's texts, and measured in
// the cells a terminal gives them, so the table's columns line up and no row wraps.
TEST(StationTable, NamesAndLabelsAreEscapedAndMeasuredInTerminalCells)
{
    StationTotals totals{.name = "\x1b]0;owned\x07\x1b[2J", .done = 1};
    std::vector<SlotRow> slots(3);
    slots[0].label = "\xE5\xB7\xA5\xE4\xBD\x8D\xE4\xB8\x80\xE4\xBA\x8C\xE4\xB8\x89"; // five CJK characters
    slots[1].label = "\xE5\xB7\xA5\xE4\xBD\x8D";                                       // two
    slots[2].label = "1-1\x1b[H";
    for (SlotRow& row : slots) {
        row.serial = "04020017";
        row.phase = "idle";
    }
    const std::vector<std::string> table = stationTable(totals, slots, {}, 100, 20);
    ASSERT_EQ(table.size(), 5u);
    EXPECT_EQ(table[0], "Station \\x1b]0;owned\\x07\\x1b[2J  up 0:00:00  1 done, 0 failed  - units/h");
    EXPECT_TRUE(table[2].starts_with("\xE5\xB7\xA5\xE4\xBD\x8D\xE4\xB8\x80~  04020017 ")) << table[2];
    EXPECT_TRUE(table[3].starts_with("\xE5\xB7\xA5\xE4\xBD\x8D     04020017 ")) << table[3];
    EXPECT_TRUE(table[4].starts_with("1-1\\x1b~ 04020017 ")) << table[4];
    for (const std::string& row : table)
        EXPECT_LE(columnsOf(row), 99u) << row;
    // Cut to the width, a wide character is left out whole.
    for (const std::string& row : stationTable(totals, slots, {}, 12, 20))
        EXPECT_LE(columnsOf(row), 11u) << row;
}
