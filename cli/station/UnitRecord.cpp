#include "cli/station/UnitRecord.h"

#include "cli/DeviceText.h"
#include "cli/JsonText.h"
#include "platform/AppendFile.h"

#include <cstdio>

namespace cli {
namespace {

// Days since 1970-01-01 as a civil date (proleptic Gregorian).
void civilFromDays(long long days, long long& year, unsigned& month, unsigned& day)
{
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shifted = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * shifted + 2) / 5 + 1;
    month = shifted < 10 ? shifted + 3 : shifted - 9;
    year = static_cast<long long>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
}

// `foreign`: a text this program did not make (a probe's, the user's, a program's), which a
// spreadsheet must not take for a formula.
std::string csvField(const std::string& value, bool foreign)
{
    // Ill-formed bytes as the replacement character, as the JSON form has them.
    std::string text;
    for (std::size_t at = 0; at < value.size();) {
        const Utf8Step step = utf8StepAt(value, at);
        text += step.valid ? value.substr(at, step.length) : std::string("\xEF\xBF\xBD");
        at += step.length;
    }
    if (foreign && !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos)
        text.insert(text.begin(), '\'');
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string secondsNumber(double seconds)
{
    char number[32];
    std::snprintf(number, sizeof number, "%.3f", seconds);
    return number;
}

} // namespace

std::string utcTimeText(std::chrono::system_clock::time_point time)
{
    using namespace std::chrono;
    const long long ms = duration_cast<milliseconds>(time.time_since_epoch()).count();
    long long days = ms / 86400000;
    long long inDay = ms % 86400000;
    if (inDay < 0) {
        inDay += 86400000;
        --days;
    }
    long long year = 0;
    unsigned month = 0;
    unsigned day = 0;
    civilFromDays(days, year, month, day);
    char text[40];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ", year, month, day, inDay / 3600000,
                  inDay / 60000 % 60, inDay / 1000 % 60, inDay % 1000);
    return text;
}

std::string unitJsonLine(const UnitRecord& record)
{
    auto text = [](const std::string& value) { return value.empty() ? std::string("null") : jsonString(value); };
    return "{\"event\": \"unit\", \"station\": " + text(record.station) + ", \"slot\": " + text(record.slot) +
           ", \"serial\": " + jsonString(record.serial) + ", \"model\": " + text(record.model) +
           ", \"versionBefore\": " + text(record.versionBefore) + ", \"versionAfter\": " + text(record.versionAfter) +
           ", \"imageChecksum\": " + text(record.imageChecksum) + ", \"start\": " + text(record.start) +
           ", \"end\": " + text(record.end) + ", \"seconds\": " + secondsNumber(record.seconds) +
           ", \"result\": " + text(record.result) + ", \"message\": " + text(record.message) +
           ", \"hook\": " + text(record.hook) + "}\n";
}

std::string unitCsvHeader()
{
    return "station,slot,serial,model,version_before,version_after,image_checksum,start,end,seconds,result,message,hook\r\n";
}

std::string unitCsvRow(const UnitRecord& record)
{
    return csvField(record.station, true) + ',' + csvField(record.slot, true) + ',' + csvField(record.serial, true) +
           ',' + csvField(record.model, false) + ',' + csvField(record.versionBefore, true) + ',' +
           csvField(record.versionAfter, false) + ',' + csvField(record.imageChecksum, false) + ',' +
           csvField(record.start, false) + ',' + csvField(record.end, false) + ',' + secondsNumber(record.seconds) +
           ',' + csvField(record.result, false) + ',' + csvField(record.message, true) + ',' +
           csvField(record.hook, true) + "\r\n";
}

RecordFile::RecordFile(std::unique_ptr<platform::AppendFile> file, Format format) : file_(std::move(file)), format_(format) {}

RecordFile::~RecordFile() = default;

std::unique_ptr<RecordFile> RecordFile::open(const std::string& path, Format format, std::string& error)
{
    std::unique_ptr<platform::AppendFile> file =
        platform::AppendFile::open(path, error, platform::AppendFile::Durability::OnDisk);
    if (!file)
        return nullptr;
    if (format == Format::Csv && file->lengthAtOpen() == 0 && !file->append(unitCsvHeader()).empty()) {
        error = "cannot write to it";
        return nullptr;
    }
    return std::unique_ptr<RecordFile>(new RecordFile(std::move(file), format));
}

bool RecordFile::append(const UnitRecord& record)
{
    return file_->append(format_ == Format::Csv ? unitCsvRow(record) : unitJsonLine(record)).empty();
}

} // namespace cli
