// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "ppdev.h"

#include "cards.h"
#include "clock.h"
#include "uniquefd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace lpt {

PpdevPort::PpdevPort(uint16_t programBase, PortTarget target, MachinePaths paths,
                     Reporter &reporter)
    : DevicePort(programBase, target.where({}), reporter,
                 [system = paths.system] { return system->monotonicNs(); })
    , m_target(std::move(target))
    , m_paths(std::move(paths))
{}

std::optional<std::string> PpdevPort::connect()
{
    std::string parport = m_target.parport;
    if (parport.empty()) {
        if (const auto found = findParport(m_paths.procRoot, m_target.base))
            parport = *found;
    }
    if (parport.empty()) {
        const std::string usb = usbPrinterAdvice(usbPrinterAdapters(m_paths));
        fail(Cause::Absent,
             "no parallel port at " + hexAddress(m_target.base) + " (none listed in " +
                 m_paths.procRoot + "/*/base-addr); " + (usb.empty() ? "" : usb + "; else ") +
                 "load parport_pc (sudo modprobe parport_pc) if the "
                 "machine has one, or map the address to the machine's port with "
                 "LPTDLL_PORTS (7segment-ports lists them)",
             m_retryNs);
        return std::nullopt;
    }
    setWhere(m_target.where(m_paths.devRoot + "/" + parport));
    const Claim claim = claimPort(m_paths, parport);
    // procfs showed the port free and the kernel refused all the same: each
    // such try is logged by the kernel, so they come less and less often.
    m_retryNs = claim.kernelRefused ? std::min(m_retryNs * 2, MaxRetryNs) : RetryNs;
    if (claim.fd < 0) {
        fail(claim.cause, claim.what, m_retryNs);
        return std::nullopt;
    }
    m_fd = SystemFd(*m_paths.system, claim.fd);
    return "reached; from now on the writes go to the port";
}

bool PpdevPort::transfer(unsigned long request, const char *name, unsigned char &byte)
{
    if (rt::retryOnEintr([&] { return m_paths.system->ioctl(m_fd.get(), request, &byte); }) != -1)
        return true;
    fail(Cause::Io, std::string(name) + " failed: " + std::strerror(errno));
    return false;
}

void PpdevPort::write(unsigned offset, uint8_t value)
{
    m_shadow.write(offset, value);
    if (!ensureReached() || (offset != DataRegister && offset != ControlRegister))
        return; // only the data and control registers take writes
    unsigned char byte = value;
    if (offset == DataRegister)
        transfer(PPWDATA, "PPWDATA", byte);
    else
        transfer(PPWCONTROL, "PPWCONTROL", byte);
}

uint8_t PpdevPort::read(unsigned offset)
{
    if (!ensureReached() || offset >= 3)
        return m_shadow.read(offset);
    static constexpr struct {
        unsigned long request;
        const char *name;
    } Reads[] = {{PPRDATA, "PPRDATA"}, {PPRSTATUS, "PPRSTATUS"}, {PPRCONTROL, "PPRCONTROL"}};
    unsigned char byte = 0;
    if (!transfer(Reads[offset].request, Reads[offset].name, byte))
        return m_shadow.read(offset);
    return byte;
}

} // namespace lpt
