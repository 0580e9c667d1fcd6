// The capture reader over any file: --replay reads outside input.

#include "FuzzInput.h"

#include "platform/Pcapng.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const pcapng::CaptureContents contents = pcapng::readCapture({data, size});
    using fuzzing::require;
    for (const pcapng::CapturedUsbEvent& event : contents.events) {
        require(event.interfaceId < contents.interfaces.size(), "an event's interface is described");
        require(contents.interfaces[event.interfaceId].linkType == pcapng::linkTypeUsbLinuxMmapped,
                "an event's interface is of link type 220");
        require(event.data.size() + pcapng::usbmonHeaderSize + event.comment.size() <= size,
                "an event carries no more than the file");
    }
    return 0;
}
