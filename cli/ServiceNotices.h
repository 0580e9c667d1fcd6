#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace cli {

// What watch tells the service manager that runs it as a service: ready once it listens for
// probes, a status line as the counts change, that it still lives (from its loop, so a loop
// that hangs stops telling it), and that it stops. Nothing where no manager listens.
class ServiceNotices {
public:
    ServiceNotices();

    void ready();
    // "STATUS=12 done, 1 failed, 2 installing", sent when it differs from the last one.
    void status(std::size_t done, std::size_t failed, std::size_t installing);
    // At most every half of the manager's watchdog interval, on the platform clock.
    void alive();
    // Once.
    void stopping();

private:
    std::uint32_t aliveEveryMs_;
    std::uint32_t lastAlive_ = 0;
    bool aliveSent_ = false;
    bool stopping_ = false;
    std::string status_;
};

} // namespace cli
