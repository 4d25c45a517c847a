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
    : m_programBase(programBase)
    , m_target(std::move(target))
    , m_paths(std::move(paths))
    , m_reporter(reporter)
{}

PpdevPort::~PpdevPort()
{
    release();
}

void PpdevPort::release()
{
    if (m_fd >= 0)
        m_paths.system->close(m_fd);
    m_fd = -1;
}

void PpdevPort::fail(Cause cause, const std::string &what)
{
    release();
    m_retry.fail(m_paths.system->monotonicNs(), m_retryNs);
    m_reporter.report(m_programBase, cause, m_target.where(m_device), what + NothingAttached);
}

bool PpdevPort::open()
{
    std::string parport = m_target.parport;
    if (parport.empty()) {
        if (const auto found = findParport(m_paths.procRoot, m_target.base))
            parport = *found;
    }
    if (parport.empty()) {
        const std::string usb = usbPrinterAdvice(usbPrinterAdapters(m_paths));
        fail(Cause::Absent, "no parallel port at " + hexAddress(m_target.base) +
                                " (none listed in " + m_paths.procRoot + "/*/base-addr); " +
                                (usb.empty() ? "" : usb + "; else ") +
                                "load parport_pc (sudo modprobe parport_pc) if the "
                                "machine has one, or map the address to the machine's port with "
                                "LPTDLL_PORTS (7segment-ports lists them)");
        return false;
    }
    m_device = m_paths.devRoot + "/" + parport;
    const Claim claim = claimPort(m_paths, parport);
    // procfs showed the port free and the kernel refused all the same: each
    // such try is logged by the kernel, so they come less and less often.
    m_retryNs = claim.kernelRefused ? std::min(m_retryNs * 2, MaxRetryNs) : RetryNs;
    if (claim.fd < 0) {
        fail(claim.cause, claim.what);
        return false;
    }
    m_fd = claim.fd;
    if (m_retry.succeed()) {
        reachedAnew();
        m_reporter.reached(m_programBase, Side::Port, m_target.where(m_device),
                           "reached; from now on the writes go to the port");
    }
    return true;
}

bool PpdevPort::ensureOpen()
{
    return m_fd >= 0 ||
           (m_retry.triesInWrite(m_paths.system->monotonicNs(), writesRetry()) && open());
}

void PpdevPort::tryAgain()
{
    if (m_fd < 0 && m_retry.triesForCaller(m_paths.system->monotonicNs()))
        open();
}

void PpdevPort::write(unsigned offset, uint8_t value)
{
    m_shadow.write(offset, value);
    if (!ensureOpen())
        return;
    unsigned long request = 0;
    switch (offset) {
    case DataRegister:
        request = PPWDATA;
        break;
    case ControlRegister:
        request = PPWCONTROL;
        break;
    default:
        return; // only the data and control registers take writes
    }
    unsigned char byte = value;
    if (rt::retryOnEintr([&] { return m_paths.system->ioctl(m_fd, request, &byte); }) == -1)
        fail(Cause::Io, std::string(offset == DataRegister ? "PPWDATA" : "PPWCONTROL") +
                            " failed: " + std::strerror(errno));
}

uint8_t PpdevPort::read(unsigned offset)
{
    if (!ensureOpen())
        return m_shadow.read(offset);
    unsigned long request = 0;
    const char *name = "";
    switch (offset) {
    case DataRegister:
        request = PPRDATA, name = "PPRDATA";
        break;
    case StatusRegister:
        request = PPRSTATUS, name = "PPRSTATUS";
        break;
    case ControlRegister:
        request = PPRCONTROL, name = "PPRCONTROL";
        break;
    default:
        return m_shadow.read(offset);
    }
    unsigned char byte = 0;
    if (rt::retryOnEintr([&] { return m_paths.system->ioctl(m_fd, request, &byte); }) == -1) {
        fail(Cause::Io, std::string(name) + " failed: " + std::strerror(errno));
        return m_shadow.read(offset);
    }
    return byte;
}

} // namespace lpt
