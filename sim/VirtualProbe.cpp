/*
 * Simulates a probe's side of the loader protocol and prepares the configurations and firmware
 * images it starts from. Received bytes go through the parser, and each keyed request is logged,
 * answered by respond and passed through the faults before its reply reaches the host.
 * runningApplication_ decides who answers: the application knows only get-info and connect, and a
 * connect hands over to the loader. receive does not act on the bus itself but returns an Action
 * for its caller to carry out.
 */
#include "sim/VirtualProbe.h"

#include "firmware/Catalogue.h"
#include "firmware/ImageHeader.h"
#include "link/DeviceRecord.h"
#include "loader/LoaderProtocol.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace sim {

// Fills the configuration from the catalogue row that matches product and serial, and throws when
// there is none. Without installed firmware the image stays empty and the probe starts in its
// loader.
ProbeConfig modelProbe(std::uint16_t productId, std::string serial, bool firmwareInstalled)
{
    DeviceRecord record;
    record.vendorId = quorvexVendorId;
    record.productId = productId;
    // Copied here, because the serial is moved into the configuration only after the lookup.
    record.serialNumber = serial;
    const FirmwareCatalogueEntry* entry = catalogueEntryFor(record);
    if (!entry)
        throw std::invalid_argument("no catalogued model for this product and serial");

    ProbeConfig config;
    config.productId = productId;
    config.serial = std::move(serial);
    config.loadAddress = entry->loadAddress;
    config.reenumeratesOnHandover = entry->reopensAfterConnect;
    if (firmwareInstalled) {
        config.installedImage.assign(entry->image, entry->image + entry->imageLength);
        config.applicationPresent = true;
    }
    return config;
}

namespace {

// "2.12" on a line of its own, as the release notes set out each version.
std::optional<FirmwareVersion> versionLine(std::string_view line)
{
    // Notes with CRLF line ends leave a '\r' on each line, which must go before the text is
    // parsed.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.remove_suffix(1);
    return parseFirmwareVersion(line);
}

// The build text of a firmware built a year before: the first year in the text (a run of digits
// that starts with 19 or 20) counted down by one, in place, so the field keeps its length and the
// bytes after its end. A text naming no year stays as it is.
void buildAYearBefore(std::array<std::uint8_t, 40>& text)
{
    const auto end = std::find(text.begin(), text.end(), std::uint8_t{0});
    auto isDigit = [](std::uint8_t c) { return c >= '0' && c <= '9'; };
    for (auto at = text.begin(); at != end; ++at) {
        // Tests only at the start of a run of digits, and checks the room left before reading four
        // of them. Thus "20200115" is taken as 2020 and becomes "20190115".
        if (!isDigit(*at) || (at != text.begin() && isDigit(at[-1])) || end - at < 4 ||
            !std::all_of(at, at + 4, isDigit) || !((at[0] == '1' && at[1] == '9') || (at[0] == '2' && at[1] == '0')))
            continue;
        int year = (at[0] - '0') * 1000 + (at[1] - '0') * 100 + (at[2] - '0') * 10 + (at[3] - '0') - 1;
        // Writes the digits from the last to the first, so a borrow carries through: 2000 becomes
        // 1999.
        for (int digit = 3; digit >= 0; --digit, year /= 10)
            at[digit] = static_cast<std::uint8_t>('0' + year % 10);
        return;
    }
}

} // namespace

// Makes an image that passes for the version before the carried one: only the header is rewritten,
// the rest stays byte for byte. With 2.12 carried and the notes listing 2.12 and then 2.11, the
// result says 2.11.
std::vector<std::uint8_t> olderImage(const FirmwareCatalogueEntry& row)
{
    std::vector<std::uint8_t> image(row.image, row.image + row.imageLength);
    // The size must be checked before the header is decoded from the raw bytes.
    if (image.size() < imageHeaderSize || !row.releaseNotes)
        throw std::invalid_argument("the row carries no image and notes to go back from");
    ImageHeader header = decodeImageHeader(image.data());

    // The notes list the versions from the newest down; the one after the carried version is the
    // one a probe would have had before.
    const std::string_view notes(row.releaseNotes, row.releaseNotesLength);
    bool carriedSeen = false;
    for (std::size_t at = 0; at < notes.size();) {
        // find gives npos on a last line without a newline; min turns that into the end of the
        // text, and the step past it ends the loop.
        const std::size_t end = std::min(notes.find('\n', at), notes.size());
        const auto version = versionLine(notes.substr(at, end - at));
        at = end + 1;
        if (!version)
            continue;
        if (carriedSeen) {
            header.versionMajor = version->major;
            header.versionMinor = version->minor;
            buildAYearBefore(header.buildText);
            auto bytes = encodeImageHeader(header);
            std::copy(bytes.begin(), bytes.end(), image.begin());
            return image;
        }
        // Need not be kept once true, since the next line that holds a version returns.
        carriedSeen = *version == FirmwareVersion{header.versionMajor, header.versionMinor};
    }
    throw std::invalid_argument("the release notes list no version before the carried one");
}

VirtualProbe::VirtualProbe(const ProbeConfig& config)
    : config_(config), memory_(config.memorySize), loader_(memory_, config.loadAddress, config.loaderVersion),
      parser_(config.memorySize)
{
    // The image must be in memory before powerOn, which asks the loader whether one is present.
    if (!memory_.load(config.loadAddress, config.installedImage))
        throw std::invalid_argument("installed image does not fit the probe's memory");
    powerOn();
}

// Starts the protocol state afresh but leaves the memory, the request log and a pending unplug
// countdown as they are. The configured busy answers are due again after each power-up.
void VirtualProbe::powerOn()
{
    parser_.reset();
    loader_.reset();
    // The application starts only while its image is in the memory: an erased probe stays in
    // its loader, as a real one does.
    runningApplication_ = config_.applicationPresent && loader_.imagePresent();
    busyLeft_ = config_.busyConnects;
}

VirtualProbe::Action VirtualProbe::receive(const std::uint8_t* bytes, std::size_t count, std::vector<std::uint8_t>& toHost)
{
    Action action = Action::None;
    for (const LoaderRequest& request : parser_.feed(bytes, count)) {
        // Requests without the key get no reply, stay out of the log and do not count towards
        // unplugAfter.
        if (!request.keyed) {
            ++unkeyed_;
            continue;
        }
        // Logged before it is answered, so requests that get a busy reply or silence appear as
        // well.
        log_.push_back({request.tag, request.address, request.length});
        std::vector<std::uint8_t> reply = respond(request, action);
        applyReplyFaults(faults_, request.tag, request.address, reply);
        toHost.insert(toHost.end(), reply.begin(), reply.end());
        if (action == Action::Reenumerate) {
            // Off the bus: whatever else was sent is lost.
            parser_.reset();
            return action;
        }
        // The request that ends the countdown is still answered: after unplugAfter(2) the second
        // reply goes out along with Action::Unplug.
        if (unplugCountdown_ && --*unplugCountdown_ == 0) {
            unplugCountdown_.reset();
            action = Action::Unplug;
        }
    }
    return action;
}

// An empty result means silence. The injected busy fault comes first, so it strikes connects in
// the loader as well and uses up none of busyLeft_.
std::vector<std::uint8_t> VirtualProbe::respond(const LoaderRequest& request, Action& action)
{
    const bool connect = request.tag == loaderTagConnect;
    if (connect && faults_.take(Fault::Busy, request.tag, request.address))
        return {loaderReplyTag(request.tag), loaderStatusBusy};
    if (!runningApplication_)
        return loader_.answer(request);

    if (request.tag == loaderTagGetInfo)
        return loader_.infoReply();
    if (!connect)
        return {};
    // With busyConnects at 2, the first two connects are told busy and the third goes through;
    // `always` is never counted down.
    if (busyLeft_ > 0) {
        if (busyLeft_ != always)
            --busyLeft_;
        return {loaderReplyTag(request.tag), loaderStatusBusy};
    }
    // From here on the loader answers. A probe that re-enumerates leaves this connect without a
    // reply, while any other has the loader answer it at once.
    runningApplication_ = false;
    if (config_.reenumeratesOnHandover) {
        action = Action::Reenumerate;
        return {};
    }
    return loader_.answer(request);
}

void VirtualProbe::unplugAfter(std::uint32_t requests)
{
    // Cleared first so that 0 calls the countdown off. A stored count is thus at least 1, and the
    // decrement in receive cannot wrap.
    unplugCountdown_.reset();
    if (requests != 0)
        unplugCountdown_ = requests;
}

std::vector<std::uint8_t> VirtualProbe::memory(std::uint32_t address, std::uint32_t length) const
{
    auto range = memory_.view(address, length);
    return {range.begin(), range.end()};
}

bool VirtualProbe::holdsImage(std::uint32_t address, std::span<const std::uint8_t> image) const
{
    // Checked with the full size before it is narrowed to 32 bits for view.
    if (!memory_.contains(address, image.size()))
        return false;
    auto range = memory_.view(address, static_cast<std::uint32_t>(image.size()));
    return std::equal(range.begin(), range.end(), image.begin(), image.end());
}

// Lists the tags in order of arrival, for keyed requests only.
std::vector<std::uint8_t> VirtualProbe::requestTags() const
{
    std::vector<std::uint8_t> tags;
    for (const LoggedRequest& request : log_)
        tags.push_back(request.tag);
    return tags;
}

} // namespace sim
