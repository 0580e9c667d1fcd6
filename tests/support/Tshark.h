#pragma once

// Reads a capture with Wireshark's own reader (tshark), for the tests of the session's capture.
// POSIX only: tshark is started through the shell.

#include <sys/wait.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

inline bool tsharkAvailable() { return std::system("command -v tshark >/dev/null 2>&1") == 0; }

struct ShellResult {
    int status = -1;
    std::string out;
};

// Runs `command` through the shell; its standard output and its exit status.
inline ShellResult shell(const std::string& command)
{
    ShellResult result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.out.append(buffer, got);
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

inline std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// The frames Wireshark finds something wrong with: malformed, or with an expert note above a
// comment (a packet's own comment is shown as an expert note of severity "Comment").
inline constexpr const char* complaintFilter = "_ws.malformed || _ws.expert.severity > 0x00100000";

// One usbmon event as Wireshark decodes it.
struct CapturedEvent {
    std::uint64_t urbId = 0;
    char urbType = 0;          // 'S', 'C' or 'E'
    int transferType = -1;     // 2 control, 3 bulk
    int endpoint = -1;         // with the direction bit
    std::int64_t urbLength = -1;
    std::int64_t status = 0;
    std::int64_t dataLength = -1;
    int device = -1;
    int request = -1;          // a control submission's bRequest
    int value = -1;
    int index = -1;
    int configuration = -1;    // a SET_CONFIGURATION's value
    std::vector<std::uint8_t> data;
    std::string interfaceName;
    std::string interfaceDescription;
    std::string comment; // the packet's
};

namespace detail {

inline std::vector<std::string> splitTabs(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t at = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', at);
        fields.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
        if (tab == std::string::npos)
            return fields;
        at = tab + 1;
    }
}

inline std::int64_t number(const std::string& text, std::int64_t none = -1)
{
    if (text.empty())
        return none;
    return std::strtoll(text.c_str(), nullptr, 0);
}

inline std::vector<std::uint8_t> hexBytes(const std::string& text)
{
    std::vector<std::uint8_t> bytes;
    std::string digits;
    for (char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits += c;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::strtoul(digits.substr(i, 2).c_str(), nullptr, 16)));
    return bytes;
}

} // namespace detail

// Every event of the capture, in order; none when tshark fails to read it.
inline std::optional<std::vector<CapturedEvent>> capturedEvents(const std::filesystem::path& capture)
{
    const ShellResult run = shell("tshark -r " + quoted(capture) +
                                  " -T fields -E occurrence=f -e usb.urb_id -e usb.urb_type -e usb.transfer_type -e usb.endpoint_address"
                                  " -e usb.urb_len -e usb.urb_status -e usb.data_len -e usb.device_address"
                                  " -e usb.setup.bRequest -e usb.setup.wValue -e usb.setup.wIndex -e usb.capdata"
                                  " -e frame.interface_name -e frame.interface_description -e frame.comment -e usb.bConfigurationValue 2>/dev/null");
    if (run.status != 0)
        return std::nullopt;
    std::vector<CapturedEvent> events;
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        const std::vector<std::string> f = detail::splitTabs(line);
        if (f.size() < 16)
            return std::nullopt;
        CapturedEvent event;
        event.urbId = static_cast<std::uint64_t>(detail::number(f[0], 0));
        // Wireshark shows the URB type as its character in quotes: 'S'.
        event.urbType = f[1].size() == 3 ? f[1][1] : '?';
        event.transferType = static_cast<int>(detail::number(f[2]));
        event.endpoint = static_cast<int>(detail::number(f[3]));
        event.urbLength = detail::number(f[4]);
        event.status = detail::number(f[5], 0);
        event.dataLength = detail::number(f[6]);
        event.device = static_cast<int>(detail::number(f[7]));
        event.request = static_cast<int>(detail::number(f[8]));
        event.value = static_cast<int>(detail::number(f[9]));
        event.index = static_cast<int>(detail::number(f[10]));
        event.data = detail::hexBytes(f[11]);
        event.interfaceName = f[12];
        event.interfaceDescription = f[13];
        event.comment = f[14];
        event.configuration = static_cast<int>(detail::number(f[15]));
        events.push_back(std::move(event));
    }
    return events;
}

// What Wireshark finds wrong in the capture: the frames of complaintFilter, and what it says when
// it cannot read the file to its end. Empty when nothing.
inline std::string captureComplaints(const std::filesystem::path& capture)
{
    const ShellResult flagged = shell("tshark -r " + quoted(capture) + " -Y '" + complaintFilter +
                                      "' 2>&1 | grep -v 'Running as user'");
    const ShellResult read = shell("tshark -r " + quoted(capture) + " >/dev/null 2>&1; echo $?");
    std::string complaints = flagged.out;
    if (read.out != "0\n")
        complaints += "tshark could not read the file to its end (status " + read.out + ")";
    return complaints;
}

// The loader requests the dissector at `dissector` decodes in the capture, one line each:
// tag, address and length as "0x03\t0x00006000\t8192".
inline std::string decodedRequests(const std::filesystem::path& capture, const std::string& dissector)
{
    const ShellResult run = shell("tshark -X lua_script:" + dissector + " -r " + quoted(capture) +
                                  " -Y quorvex.request -T fields -E occurrence=a -E aggregator=/ -e quorvex.tag"
                                  " -e quorvex.address -e quorvex.length 2>/dev/null");
    // A transfer may carry several requests: one line per frame, their fields joined by "/".
    std::string decoded;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        const auto fields = detail::splitTabs(line);
        if (fields.size() != 3)
            return "unexpected line: " + line;
        std::vector<std::vector<std::string>> parts(3);
        for (std::size_t i = 0; i < 3; ++i) {
            std::istringstream values(fields[i]);
            for (std::string value; std::getline(values, value, '/');)
                parts[i].push_back(value);
        }
        if (parts[0].size() != parts[1].size() || parts[0].size() != parts[2].size())
            return "fields that do not pair up: " + line;
        for (std::size_t i = 0; i < parts[0].size(); ++i)
            decoded += parts[0][i] + '\t' + parts[1][i] + '\t' + parts[2][i] + '\n';
    }
    return decoded;
}

// A request log in the same lines.
template <typename Requests>
std::string requestLines(const Requests& requests)
{
    std::string lines;
    char line[64];
    for (const auto& request : requests) {
        std::snprintf(line, sizeof line, "0x%02x\t0x%08x\t%u\n", static_cast<unsigned>(request.tag),
                      static_cast<unsigned>(request.address), static_cast<unsigned>(request.length));
        lines += line;
    }
    return lines;
}

} // namespace testsupport
