// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

#include "claim.h"
#include "deviceport.h"
#include "devicesystem.h"
#include "portmap.h"
#include "procfs.h"

#include <optional>
#include <string>

namespace lpt {

// A Linux parallel port through ppdev, opened at its first access and kept. A
// port that cannot be reached is reported once per cause and acts as nothing
// attached, and is tried again at most once a second, so that fixing the
// cause brings it back while the program runs. It is claimed only when procfs
// shows no other device registered on it; where the kernel refuses anyway,
// the tries back off, to at most one a minute.
class PpdevPort final : public DevicePort {
public:
    PpdevPort(uint16_t programBase, PortTarget target, MachinePaths paths, Reporter &reporter);
    PpdevPort(uint16_t base, MachinePaths paths, Reporter &reporter)
        : PpdevPort(base, PortTarget{base, {}, {}}, std::move(paths), reporter)
    {}

    void write(unsigned offset, uint8_t value) override;
    uint8_t read(unsigned offset) override;

    bool reached() const { return m_fd.valid(); }

    static constexpr int64_t RetryNs = RetrySchedule::PeriodNs;
    static constexpr int64_t MaxRetryNs = 64 * RetryNs;

private:
    std::optional<std::string> connect() override;
    void disconnect() override { m_fd.reset(); }
    bool connected() const override { return m_fd.valid(); }
    // An ioctl on the port; false, said, where it failed.
    bool transfer(unsigned long request, const char *name, unsigned char &byte);

    PortTarget m_target;
    MachinePaths m_paths;
    SystemFd m_fd;
    int64_t m_retryNs = RetryNs;
};

// The machine's parallel ports (and what stands in for one: USB printer
// cables, unbound PCI cards), a line each, for the finder; whether each can
// be claimed now goes into `notes`.
std::string parallelPortListing(const MachinePaths &paths, HardwareNotes &notes);

} // namespace lpt
