// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "direct.h"

#include "clock.h"
#include "files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
// Defined only on x86 builds, where sys/io.h provides ioperm, inb and outb. On other builds a read
// or write reaches only the shadow registers and ensureAccess.
#define LPT_HAVE_PORT_IO 1
#endif

namespace lpt {

DirectPort::DirectPort(uint16_t programBase, PortTarget target, Reporter &reporter)
    : m_programBase(programBase)
    , m_target(std::move(target))
    , m_reporter(reporter)
{}

// Reads the CapEff line of a /proc/self/status text as a hexadecimal mask and tests bit 17. For
// example, "CapEff:\t0000000000020000" gives the mask 0x20000, whose bit 17 is set, so the result
// is true. A text with no CapEff line, including an empty one, gives false.
bool DirectPort::holdsRawio(const std::string &status)
{
    constexpr unsigned CapSysRawio = 17; // linux/capability.h
    const auto at = status.find("CapEff:");
    if (at == std::string::npos)
        return false;
    // The offset of 7 skips the seven characters of "CapEff:", and strtoull skips the tab or
    // spaces that follow before reading hex digits.
    const unsigned long long mask = std::strtoull(status.c_str() + at + 7, nullptr, 16);
    return (mask >> CapSysRawio) & 1u;
}

// Picks the advice first by errno, and for EPERM by two facts. If the capability is held, the
// refusal comes from lockdown. If it is not, the text depends on whether the effective user is
// root.
std::string DirectPort::refusal(int error, bool root, bool rawio)
{
    switch (error) {
    case ENOSYS:
        return "this kernel has no I/O-port permissions (ioperm: " +
               std::string(std::strerror(error)) + "); use LPTDLL_BACKEND=ppdev";
    case EPERM:
        if (rawio)
            return "ioperm refused with CAP_SYS_RAWIO held: the kernel is locked down (Secure "
                   "Boot); use LPTDLL_BACKEND=ppdev";
        return root ? "ioperm refused to root without CAP_SYS_RAWIO (a container, or the "
                      "capability dropped); grant it (for a container: --cap-add SYS_RAWIO), or "
                      "use LPTDLL_BACKEND=ppdev"
                    : "ioperm refused; direct port access needs CAP_SYS_RAWIO (run as root, or "
                      "use LPTDLL_BACKEND=ppdev)";
    default:
        return std::string("ioperm failed: ") + std::strerror(error);
    }
}

// Once access is granted it stays open and ioperm is not called again. While failing, a new try
// needs writesRetry and a due retry time. The && keeps access from running unless m_retry.due(now)
// is true.
bool DirectPort::ensureAccess()
{
    if (m_open)
        return true;
    if (m_retry.failing() && !writesRetry())
        return false;
    const int64_t now = rt::monotonicNs();
    return m_retry.due(now) && access(now);
}

// Only a port that has failed and is not open is tried again, and only when due. The result is
// dropped because access reports a failure itself.
void DirectPort::tryAgain()
{
    if (m_open || !m_retry.failing())
        return;
    if (const int64_t now = rt::monotonicNs(); m_retry.due(now))
        access(now);
}

std::optional<std::string> DirectPort::grant(uint16_t base)
{
#ifdef LPT_HAVE_PORT_IO
    // Asks for exactly three ports from base: data, status and control at offsets 0, 1 and 2.
    if (::ioperm(base, 3, 1) == 0)
        return std::nullopt;
    // errno is saved before geteuid and the file read, which could change it.
    const int error = errno;
    return refusal(error, ::geteuid() == 0,
                   holdsRawio(rt::readTextFile("/proc/self/status").value_or("")));
#else
    (void)base;
    return std::string("direct port I/O exists only on x86; use LPTDLL_BACKEND=ppdev");
#endif
}

// Probes a base without keeping access. A granted permission is dropped again at once, so only a
// refusal text, or nullopt, comes back.
std::optional<std::string> DirectPort::refusalAt(uint16_t base)
{
    auto refused = grant(base);
#ifdef LPT_HAVE_PORT_IO
    if (!refused)
        ::ioperm(base, 3, 0);
#endif
    return refused;
}

// On success the port is marked open, and reachedAnew runs when m_retry.succeed() returns true. On
// failure the next try is scheduled from now, and the refusal is reported with NothingAttached
// appended.
bool DirectPort::access(int64_t now)
{
    const auto refused = grant(m_target.base);
    if (!refused) {
        m_open = true;
        if (m_retry.succeed())
            reachedAnew();
        return true;
    }
    m_retry.fail(now);
    m_reporter.report(m_programBase, Cause::IoPerm,
                      m_target.where("direct I/O at " + hexAddress(m_target.base)),
                      *refused + NothingAttached);
    return false;
}

void DirectPort::write(unsigned offset, uint8_t value)
{
    // The shadow is written first, so a read that cannot reach the port returns the last value
    // written.
    m_shadow.write(offset, value);
#ifdef LPT_HAVE_PORT_IO
    // Writes to the status register and to offsets 3 and above stay in the shadow only. Data and
    // control go to the port once access is granted.
    if (offset != StatusRegister && offset < 3 && ensureAccess())
        ::outb(value, static_cast<unsigned short>(m_target.base + offset));
#else
    ensureAccess();
#endif
}

uint8_t DirectPort::read(unsigned offset)
{
#ifdef LPT_HAVE_PORT_IO
    // Offsets 0 to 2 read the real port when access is granted. Any other case falls through to
    // the shadow value.
    if (offset < 3 && ensureAccess())
        return ::inb(static_cast<unsigned short>(m_target.base + offset));
#else
    ensureAccess();
#endif
    return m_shadow.read(offset);
}

} // namespace lpt
