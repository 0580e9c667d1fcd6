// quorvex-payload: makes the stand-in application payloads of the carried firmware images.
#include "loader/MemoryChecksum.h"
#include "tools/quorvex-payload/PayloadGenerator.h"

#include <charconv>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

constexpr const char* usage =
    "usage: quorvex-payload --length <bytes> --load-address <addr> --stack <addr>\n"
    "                       [--interrupts <count>] [--seed <n>] [--checksum <crc>] -o <file>\n"
    "The payload runs at load-address + 64 (after the image header). --checksum patches its\n"
    "last four bytes so that its CRC-32/BZIP2 is <crc>. Numbers are decimal or 0x-hex.\n";

std::uint32_t parseNumber(const std::string& name, std::string_view text)
{
    // from_chars knows no 0x prefix, so it is cut off here and picks the base: "0x40" is read as
    // "40" in base 16, giving 64.
    const bool hex = text.starts_with("0x") || text.starts_with("0X");
    if (hex)
        text.remove_prefix(2);
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, hex ? 16 : 10);
    // Refuses an empty text (a bare "0x" too), trailing characters, a minus sign and values over
    // 32 bits such as 4294967296.
    if (text.empty() || error != std::errc() || stop != end)
        throw std::invalid_argument("bad number for " + name + ": " + std::string(text));
    return value;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        // A repeated option replaces its earlier value.
        std::map<std::string, std::string> options;
        for (int i = 1; i < argc; ++i) {
            const std::string name = argv[i];
            // Every option takes a value, so one at the very end is refused. The value itself is
            // not examined: in "--seed --stack" the second word becomes the seed's text.
            if (!(name.starts_with("--") || name == "-o") || i + 1 == argc)
                throw std::invalid_argument("unexpected argument " + name);
            options[name] = argv[++i];
        }
        // Removes the option it returns, so what remains after all the calls is unknown. The value
        // is copied out first because erasing the entry destroys it.
        const auto take = [&](const std::string& name) -> std::optional<std::string> {
            const auto found = options.find(name);
            if (found == options.end())
                return std::nullopt;
            std::string value = found->second;
            options.erase(found);
            return value;
        };
        const auto required = [&](const std::string& name) {
            const auto value = take(name);
            if (!value)
                throw std::invalid_argument(name + " is missing");
            return *value;
        };

        PayloadLayout layout;
        layout.length = parseNumber("--length", required("--length"));
        const std::uint32_t loadAddress = parseNumber("--load-address", required("--load-address"));
        // The image header occupies the first 64 bytes at the load address: loading at 0x08000000
        // runs the payload from 0x08000040.
        layout.runAddress = loadAddress + 64;
        layout.initialStack = parseNumber("--stack", required("--stack"));
        layout.interruptCount = parseNumber("--interrupts", take("--interrupts").value_or("0"));
        layout.seed = parseNumber("--seed", take("--seed").value_or("1"));
        const auto checksum = take("--checksum");
        const std::string output = required("-o");
        // Has to follow the last take(), or a known option would be reported here.
        if (!options.empty())
            throw std::invalid_argument("unknown option " + options.begin()->first);

        auto payload = generatePayload(layout);
        if (checksum) {
            const std::uint32_t wanted = parseNumber("--checksum", *checksum);
            // generatePayload refuses a length without 64 bytes to spare after its handlers, so
            // the subtraction cannot wrap and the patch changes only filler.
            forceChecksum(payload, payload.size() - 4, wanted);
            // Recomputes the checksum over the whole patched payload before the output is opened.
            // A mismatch is a logic_error, which skips the usage text and ends with status 1.
            if (memoryChecksum(payload.data(), payload.size()) != wanted)
                throw std::logic_error("checksum patch failed");
        }

        std::ofstream out(output, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(payload.data()), static_cast<std::streamsize>(payload.size()));
        out.close();
        // One check is enough: a failed open, write or final flush leaves the stream in a failed
        // state.
        if (!out)
            throw std::runtime_error("cannot write " + output);
        return 0;
    } catch (const std::invalid_argument& error) {
        // Bad options and a layout that generatePayload rejects, such as seed 0, both arrive here.
        // This handler must precede the general one, which would catch them too.
        std::cerr << "quorvex-payload: " << error.what() << '\n' << usage;
        return 2;
    } catch (const std::exception& error) {
        std::cerr << "quorvex-payload: " << error.what() << '\n';
        return 1;
    }
}
