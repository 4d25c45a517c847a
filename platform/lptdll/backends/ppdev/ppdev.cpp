// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "ppdev.h"

#include "backend.h"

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

namespace {

// What to do where the kernel lists no port: load its driver where a port of
// the machine's own may be there, else nothing but the card or cable helps.
std::string noPortAdvice(const MachinePaths &paths)
{
    return paths.ownPorts ? "load parport_pc (sudo modprobe parport_pc) if the machine has one"
                          : "a machine of this kind has none of its own (only a PCI card or a USB "
                            "parallel cable gives one)";
}

} // namespace

PpdevPort::PpdevPort(uint16_t programBase, PortTarget target, MachinePaths paths,
                     Reporter &reporter)
    : DevicePort(programBase, target.where({}), reporter,
                 [system = paths.system] { return system->monotonicNs(); })
    , m_target(std::move(target))
    , m_paths(std::move(paths))
{}

// Finds the port's parport: the one the target names, else the one procfs lists at the target's
// base address. Then it claims that port, keeping the descriptor, or fails with the claim's cause
// and retries after m_retryNs. The string returned is the line said once the port is reached.
std::optional<std::string> PpdevPort::connect()
{
    std::string parport = m_target.parport();
    if (parport.empty()) {
        if (const auto found = findParport(m_paths.procRoot, m_target.base))
            parport = *found;
    }
    // Neither the target nor procfs gave a parport. The advice offers a USB printer adapter only
    // where one is present.
    if (parport.empty()) {
        const std::string usb = usbPrinterAdvice(usbPrinterAdapters(m_paths));
        fail(Cause::Absent,
             "no parallel port at " + hexAddress(m_target.base) + " (none listed in " +
                 m_paths.procRoot + "/*/base-addr); " + (usb.empty() ? "" : usb + "; else ") +
                 noPortAdvice(m_paths) +
                 ", or map the address to the machine's port with LPTDLL_PORTS (7segment-ports "
                 "lists them)",
             m_retryNs);
        return std::nullopt;
    }
    // Replaces the empty device given at construction with the parport node now found.
    setWhere(m_target.where(m_paths.devRoot + "/" + parport));
    const Claim claim = claimPort(m_paths, parport);
    // procfs showed the port free and the kernel refused all the same: each
    // such try is logged by the kernel, so they come less and less often.
    m_retryNs = claim.kernelRefused ? std::min(m_retryNs * 2, MaxRetryNs) : RetryNs;
    if (claim.fd < 0) {
        fail(claim.cause, claim.what, m_retryNs);
        return std::nullopt;
    }
    // From here connected() is true, so ensureReached stops calling connect.
    m_fd = SystemFd(*m_paths.system, claim.fd);
    return "reached; from now on the writes go to the port";
}

bool PpdevPort::transfer(unsigned long request, const char *name, unsigned char &byte)
{
    // An ioctl interrupted by a signal is repeated. Only -1 counts as failure, and its errno is
    // read into the message before anything else can change it.
    if (rt::retryOnEintr([&] { return m_paths.system->ioctl(m_fd.get(), request, &byte); }) != -1)
        return true;
    fail(Cause::Io, std::string(name) + " failed: " + std::strerror(errno));
    return false;
}

void PpdevPort::write(unsigned offset, uint8_t value)
{
    // The shadow always takes the value, even when the port is not reached, so reads can answer
    // with it then.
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
    // Offsets 0 to 2 are the data, status and control registers; any other offset, or an unreached
    // port, reads from the shadow. This check also keeps the Reads index in range.
    if (!ensureReached() || offset >= 3)
        return m_shadow.read(offset);
    static constexpr struct {
        unsigned long request;
        const char *name;
    } Reads[] = {{PPRDATA, "PPRDATA"}, {PPRSTATUS, "PPRSTATUS"}, {PPRCONTROL, "PPRCONTROL"}};
    unsigned char byte = 0;
    // A failed read answers from the shadow, so the caller still gets the value last written.
    if (!transfer(Reads[offset].request, Reads[offset].name, byte))
        return m_shadow.read(offset);
    return byte;
}

namespace {

// Claims the port for a moment, as the driver would, and lets it go again.
std::string readiness(const MachinePaths &paths, const std::string &parport, bool &ready)
{
    const Claim claim = claimPort(paths, parport);
    ready = claim.fd >= 0;
    if (!ready)
        return claim.what;
    // The claim is released and the descriptor closed, so the probe keeps no hold on the port.
    paths.system->ioctl(claim.fd, PPRELEASE, nullptr);
    paths.system->close(claim.fd);
    return "ready: this user can open and claim it";
}

} // namespace

std::string parallelPortListing(const MachinePaths &paths, HardwareNotes &notes)
{
    std::string out;
    const auto ports = listParports(paths.procRoot);
    // The empty-port line comes first, but the USB, PCI and cable lines below are still listed
    // after it.
    if (ports.empty())
        out += "no parallel ports: none listed in " + paths.procRoot + "; " + noPortAdvice(paths) +
               "\n";
    if (const std::string usb = usbPrinterAdvice(usbPrinterAdapters(paths)); !usb.empty())
        out += usb + "\n";
    for (const std::string &line : unboundPciCards(paths))
        out += line + "\n";
    for (const std::string &line : uss720Cables(paths))
        out += line + "\n";
    for (const ParportInfo &p : ports) {
        const std::string device = paths.devRoot + "/" + p.name;
        std::string bases;
        for (unsigned base : p.bases)
            bases += (bases.empty() ? "" : " ") + hexAddress(static_cast<uint16_t>(base));
        bool ok = false;
        const std::string state = readiness(paths, p.name, ok);
        // Recorded under the parport's name, whether or not the claim worked.
        notes.claimable[p.name] = ok;
        out += device + "  " + bases + "  " + (p.modes.empty() ? "-" : p.modes) + "  group " +
               deviceGroup(device).value_or("?") + "  " + state + "\n";
    }
    return out;
}

namespace {

std::unique_ptr<Port> ppdevPort(DriverContext &c, uint16_t base, PortTarget t)
{
    t = announced(c, base, std::move(t));
    // Captures the parport and base by value; mirrored calls it only where a mirror is wanted, and
    // the device falls back to the hex address where no parport is found.
    const auto device = [&c, parport = t.parport(), at = t.base] {
        const std::string found =
            parport.empty() ? findParport(c.paths.procRoot, at).value_or("") : parport;
        return found.empty() ? hexAddress(at) : c.paths.devRoot + "/" + found;
    };
    return mirrored(c, base, std::make_unique<PpdevPort>(base, std::move(t), c.paths, c.reporter),
                    device);
}

std::unique_ptr<Port> openPpdev(DriverContext &c, uint16_t base, PortTarget &&t)
{
    // GPIO and FTDI targets are chip lines, not parallel ports, so they get the null port here.
    if (t.gpio() || t.ftdi())
        return notForChips(c, base, t, "ppdev");
    return ppdevPort(c, base, std::move(t));
}

Finding describePpdev(const PortView &view)
{
    // Reachable only when procfs lists the port and this user could claim it.
    const bool reachable = view.listed && view.claimable;
    return {asNamed("ppdev", view) + (reachable ? "" : ": not reachable now"), reachable};
}

bool portTarget(const PortTarget &t)
{
    return t.parallel() && t.hardware();
}

} // namespace

Backend ppdevBackend()
{
    // Fields in Backend order: name, open, describe, listHardware, takesInAuto.
    return {"ppdev", openPpdev, describePpdev, parallelPortListing, portTarget};
}

} // namespace lpt
