// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "direct.h"

#include "backend.h"

#include "clock.h"
#include "files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
// Defined only on x86 builds, where sys/io.h provides ioperm, outb and inb; each DirectSystem call
// below checks it to pick the real kernel call or a branch that does nothing.
#define LPT_HAVE_PORT_IO 1
#endif

namespace lpt {

int DirectSystem::ioperm(unsigned long from, unsigned long count, int on)
{
#ifdef LPT_HAVE_PORT_IO
    return ::ioperm(from, count, on);
#else
    (void)from, (void)count, (void)on;
    // Elsewhere ioperm fails with ENOSYS, which grant turns into the message that direct port I/O
    // exists only on x86.
    errno = ENOSYS;
    return -1;
#endif
}

void DirectSystem::outb(uint8_t value, uint16_t address)
{
#ifdef LPT_HAVE_PORT_IO
    ::outb(value, address);
#else
    (void)value, (void)address;
#endif
}

uint8_t DirectSystem::inb(uint16_t address)
{
#ifdef LPT_HAVE_PORT_IO
    return ::inb(address);
#else
    (void)address;
    // Without port I/O, any read gives 0.
    return 0;
#endif
}

std::string DirectSystem::status()
{
    // A status file that cannot be read gives an empty string, which holdsRawio reads as not
    // holding the capability.
    return rt::readTextFile("/proc/self/status").value_or("");
}

bool DirectSystem::root()
{
    return ::geteuid() == 0;
}

int64_t DirectSystem::monotonicNs()
{
    return rt::monotonicNs();
}

DirectSystem &DirectSystem::real()
{
    // One instance per process, built on first use; DirectPort's default argument binds to it.
    static DirectSystem system;
    return system;
}

// The clock is read through the given system, so a test that replaces DirectSystem also controls
// time. The lambda holds a reference, so the system must outlive the port.
DirectPort::DirectPort(uint16_t programBase, PortTarget target, Reporter &reporter,
                       DirectSystem &system)
    : DevicePort(programBase, target.where("direct I/O at " + hexAddress(target.base)), reporter,
                 [&system] { return system.monotonicNs(); })
    , m_target(std::move(target))
    , m_system(system)
{}

bool DirectPort::holdsRawio(const std::string &status)
{
    // Bit 17 of the CapEff hex mask: a mask of 0x20000 has only that bit set and gives true.
    constexpr unsigned CapSysRawio = 17; // linux/capability.h
    const auto at = status.find("CapEff:");
    if (at == std::string::npos)
        return false;
    // The 7 skips the "CapEff:" label; strtoull skips the tab and reads hex. No digits gives 0 and
    // so false.
    const unsigned long long mask = std::strtoull(status.c_str() + at + 7, nullptr, 16);
    return (mask >> CapSysRawio) & 1u;
}

std::string DirectPort::refusal(int error, bool root, bool rawio)
{
    // ENOSYS means no port I/O at all, so only ppdev is advised. EPERM is split by what the
    // process holds: with CAP_SYS_RAWIO the kernel itself refuses; root without it lacks the
    // capability; anyone else needs it.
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

std::optional<std::string> DirectPort::grant(uint16_t base, DirectSystem &system)
{
    // Three bytes from base cover data, status and control, and never base + 3.
    if (system.ioperm(base, 3, 1) == 0)
        return std::nullopt;
    // Saved before root() and status() run, since reading the status file may overwrite errno.
    const int error = errno;
#ifndef LPT_HAVE_PORT_IO
    // Non-x86 builds give their own ENOSYS text before refusal's generic one.
    if (error == ENOSYS)
        return std::string("direct port I/O exists only on x86; use LPTDLL_BACKEND=ppdev");
#endif
    return refusal(error, system.root(), holdsRawio(system.status()));
}

std::optional<std::string> DirectPort::refusalAt(uint16_t base, DirectSystem &system)
{
    auto refused = grant(base, system);
    // A permission granted only to learn that it can be is given back, so the check leaves the
    // process as it found it.
    if (!refused)
        system.ioperm(base, 3, 0);
    return refused;
}

std::optional<std::string> DirectPort::connect()
{
    // A refusal goes to fail as Cause::IoPerm and m_open stays false; success returns the text
    // said when the port is reached.
    if (const auto refused = grant(m_target.base, m_system)) {
        fail(Cause::IoPerm, *refused);
        return std::nullopt;
    }
    m_open = true;
    return "reached; from now on the writes go to the port";
}

void DirectPort::write(unsigned offset, uint8_t value)
{
    // The shadow keeps every offset's byte, so status and base + 3, which are never sent out, read
    // back what was written.
    m_shadow.write(offset, value);
    // The offset test comes first, so a write to status or base + 3 never starts a connection
    // attempt.
    if ((offset == DataRegister || offset == ControlRegister) && ensureReached())
        m_system.outb(value, static_cast<uint16_t>(m_target.base + offset));
}

uint8_t DirectPort::read(unsigned offset)
{
    // Offsets 0 to 2 read the hardware; base + 3 and above, and any offset while unreached, come
    // from the shadow.
    if (offset < 3 && ensureReached())
        return m_system.inb(static_cast<uint16_t>(m_target.base + offset));
    return m_shadow.read(offset);
}

namespace {

std::unique_ptr<Port> openDirect(DriverContext &c, uint16_t base, PortTarget &&t)
{
    // A target mapped to GPIO lines or an FTDI chip has no I/O address; notForChips answers for
    // those.
    if (t.gpio() || t.ftdi())
        return notForChips(c, base, t, "direct");
    t = announced(c, base, std::move(t));
    // The address is captured by value here, before t is moved into the DirectPort.
    const auto device = [at = t.base] { return "direct " + hexAddress(at); };
    return mirrored(c, base, std::make_unique<DirectPort>(base, std::move(t), c.reporter), device);
}

Finding describeDirect(const PortView &view)
{
    // The refusal text comes first; an unlisted address gets a warning, and a listed one nothing.
    // The verdict is usable only when the address is listed and ioperm did not refuse.
    const std::string why = view.directRefusal ? ": " + *view.directRefusal
                            : view.listed
                                ? ""
                                : ": no port of this machine is listed there, so the writes reach "
                                  "whatever the address holds";
    return {asNamed("direct", view) + why, view.listed && !view.directRefusal};
}

} // namespace

Backend directBackend()
{
    // The two nullptrs mean no chip listing and no target test, unlike ftdiBackend.
    return {"direct", openDirect, describeDirect, nullptr, nullptr};
}

} // namespace lpt
