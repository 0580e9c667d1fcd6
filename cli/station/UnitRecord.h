#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace platform {
class AppendFile;
}

namespace cli {

// What the station keeps of one finished unit (one probe taken on in one slot).
struct UnitRecord {
    std::string station;
    std::string slot;
    std::string serial;
    std::string model;
    std::string versionBefore;
    std::string versionAfter;
    std::string imageChecksum; // the carried image's header checksum, 8 hexadecimal digits
    std::string start;         // UTC, ISO 8601 (utcTimeText)
    std::string end;
    double seconds = 0;
    std::string result;        // "done", "failed" or "skipped"
    std::string message;       // why it failed or was skipped; empty when done
    std::string hook;          // how the --on-done program ended; empty without one
};

// "2026-12-20T18:23:09.123Z".
std::string utcTimeText(std::chrono::system_clock::time_point time);

// The record as one JSON object on one line, ended by a newline; every key always there, texts
// null when empty.
std::string unitJsonLine(const UnitRecord& record);

// The CSV header row and the record as a row, as RFC 4180 has them: fields quoted when they hold
// a comma, a quote or a line break, quotes doubled, each row ended by CR LF. A field that starts
// as a spreadsheet formula would ("=", "+", "-", "@", tab, CR) is given a leading "'" so that a
// device's text opened in a spreadsheet is never run as one. Bytes that are not UTF-8 become the
// replacement character.
std::string unitCsvHeader();
std::string unitCsvRow(const UnitRecord& record);

// A file of records that each go to the disk whole before the unit is reported done.
class RecordFile {
public:
    enum class Format { JsonLines, Csv };

    // Opens `path` for appending; a new or empty CSV file gets the header row first. Null with
    // `error` filled when it cannot be opened or the header not written.
    static std::unique_ptr<RecordFile> open(const std::string& path, Format format, std::string& error);
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    // Appends the record in one write and flushes it to the disk; false when that failed.
    bool append(const UnitRecord& record);

private:
    RecordFile(std::unique_ptr<platform::AppendFile> file, Format format);

    std::unique_ptr<platform::AppendFile> file_;
    Format format_;
};

} // namespace cli
