// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "driver.h"

#include "direct.h"
#include "ftdiport.h"
#include "gpio.h"
#include "gpiochip.h"
#include "mirror.h"
#include "portnames.h"
#include "ppdev.h"
#include "virtual.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace lpt {

namespace {

PortTarget targetOf(DriverContext &c, uint16_t base)
{
    return resolvePort(base, c.map, c.paths.procRoot, true);
}

// Says once how an address was mapped where nobody asked for it.
PortTarget announced(DriverContext &c, uint16_t base, PortTarget t)
{
    if (t.automatic)
        c.reporter.report(base, Cause::Mapped, c.paths.devRoot + "/" + t.parport(),
                          "using it: " + t.mapping);
    return t;
}

// A real port, with its mirror where LPTDLL_MIRROR asks for one; `device`
// names the real port for the board, asked only when there is a mirror.
template <typename DeviceName>
std::unique_ptr<Port> mirrored(DriverContext &c, uint16_t base, std::unique_ptr<Port> real,
                               DeviceName device)
{
    if (!c.mirror)
        return real;
    VirtualPort::Options options;
    options.mirrorOf = device();
    return std::make_unique<MirrorPort>(
        std::move(real),
        std::make_unique<VirtualPort>(base, c.virtualDirectory, c.reporter, options));
}

std::unique_ptr<Port> ppdevPort(DriverContext &c, uint16_t base, PortTarget t)
{
    t = announced(c, base, std::move(t));
    const auto device = [&c, parport = t.parport(), at = t.base] {
        const std::string found =
            parport.empty() ? findParport(c.paths.procRoot, at).value_or("") : parport;
        return found.empty() ? hexAddress(at) : c.paths.devRoot + "/" + found;
    };
    return mirrored(c, base, std::make_unique<PpdevPort>(base, std::move(t), c.paths, c.reporter),
                    device);
}

// A port's backend that cannot reach the lines LPTDLL_PORTS maps it to.
std::unique_ptr<Port> notForGpio(DriverContext &c, uint16_t base, const PortTarget &t,
                                 const char *backend)
{
    c.reporter.report(base, Cause::Absent, t.where({}),
                      std::string("the ") + backend + " backend reaches parallel ports, not " +
                          (t.gpio() ? "GPIO lines" : "an FTDI chip") +
                          "; unset LPTDLL_BACKEND (or set it to " + (t.gpio() ? "gpio" : "ftdi") +
                          ") to drive them");
    return std::make_unique<NullPort>();
}

std::unique_ptr<Port> openPpdev(DriverContext &c, uint16_t base, PortTarget t)
{
    if (t.gpio() || t.ftdi())
        return notForGpio(c, base, t, "ppdev");
    return ppdevPort(c, base, std::move(t));
}

std::unique_ptr<Port> openDirect(DriverContext &c, uint16_t base, PortTarget t)
{
    if (t.gpio() || t.ftdi())
        return notForGpio(c, base, t, "direct");
    t = announced(c, base, std::move(t));
    const auto device = [at = t.base] { return "direct " + hexAddress(at); };
    return mirrored(c, base, std::make_unique<DirectPort>(base, std::move(t), c.reporter), device);
}

std::unique_ptr<Port> openGpio(DriverContext &c, uint16_t base, PortTarget t)
{
    const auto device = [text = t.gpio() ? t.gpio()->text : std::string("gpio")] { return text; };
    return mirrored(c, base, std::make_unique<GpioPort>(base, std::move(t), c.paths, c.reporter),
                    device);
}

std::unique_ptr<Port> openFtdi(DriverContext &c, uint16_t base, PortTarget t)
{
    const auto device = [text = t.ftdi() ? t.ftdi()->text : std::string("ftdi")] { return text; };
    return mirrored(c, base,
                    std::make_unique<FtdiPort>(base, std::move(t), c.paths, c.reporter, *c.ftdi),
                    device);
}

std::unique_ptr<Port> openVirtual(DriverContext &c, uint16_t base, PortTarget)
{
    return std::make_unique<VirtualPort>(base, c.virtualDirectory, c.reporter);
}

// Whichever backend auto gives the address, with the target it was chosen by.
std::unique_ptr<Port> openAuto(DriverContext &c, uint16_t base, PortTarget t)
{
    const Backend &chosen = autoChoice(t);
    return chosen.open(c, base, std::move(t));
}

std::unique_ptr<Port> openNone(DriverContext &, uint16_t, PortTarget)
{
    return std::make_unique<NullPort>();
}

std::string asNamed(const char *name, const PortView &view)
{
    return std::string(name) + (view.named ? " (as LPTDLL_BACKEND says)" : "");
}

Finding describeAuto(const PortView &view)
{
    return autoChoice(view.target).describe(view);
}

Finding describePpdev(const PortView &view)
{
    const bool reachable = view.listed && view.claimable;
    return {asNamed("ppdev", view) + (reachable ? "" : ": not reachable now"), reachable};
}

Finding describeDirect(const PortView &view)
{
    const std::string why = view.directRefusal ? ": " + *view.directRefusal
                            : view.listed
                                ? ""
                                : ": no port of this machine is listed there, so the writes reach "
                                  "whatever the address holds";
    return {asNamed("direct", view) + why, view.listed && !view.directRefusal};
}

Finding describeGpio(const PortView &view)
{
    if (!view.target.gpio())
        return {asNamed("gpio", view) + ": no GPIO lines are mapped to it (LPTDLL_PORTS)", false};
    const GpioMapping &m = *view.target.gpio();
    const OpenedChip chip = openMappedChip(view.paths, m);
    if (!chip.what.empty())
        return {asNamed("gpio", view) + ": " + chip.what, false};
    const auto holders = lineHolders(*view.paths.system, chip.fd.get(), m);
    const bool free =
        std::all_of(holders.begin(), holders.end(), [](const auto &h) { return h.empty(); });
    return {asNamed("gpio", view) + ": " +
                (free ? "the 12 lines of " + chip.chip.shown() + " are free"
                      : heldLinesText(m, holders) + " on " + chip.chip.device),
            free, lineStatesText(m, holders)};
}

Finding describeFtdi(const PortView &view)
{
    const std::string name = asNamed("ftdi", view);
    if (!view.ftdiBuiltIn)
        return {name + ": " + FtdiNotBuiltIn, false};
    if (!view.target.ftdi())
        return {name + ": no FTDI chip is mapped to it (LPTDLL_PORTS)", false};
    const auto chips = ftdiChips(view.paths);
    const FtdiChoice choice = chooseFtdiChip(chips, *view.target.ftdi());
    if (!choice.chip)
        return {name + ": " + choice.what, false};
    const auto refused = ftdiAccess(view.paths, *choice.chip);
    return {name + ": " + shownChip(*choice.chip) +
                (refused ? ", " + refused->what : ", ready: this user can open it"),
            !refused};
}

Finding describeVirtual(const PortView &view)
{
    const std::string socket = vwire::socketPath(view.virtualDirectory, view.base);
    std::string why;
    const bool reachable = vwire::probeListener(socket, why) == vwire::Listener::Answers;
    const std::string who = reachable ? vwire::listenerOf(view.processRoot, socket) : "";
    return {asNamed("virtual", view) +
                (reachable
                     ? ": a board listens on " + socket + (who.empty() ? "" : " (" + who + ")")
                     : ": no board listens on " + socket + " now (start " +
                           boardCommand(view.base) + ")"),
            reachable};
}

Finding describeNone(const PortView &view)
{
    return {asNamed("none", view) + ": nothing attached", false};
}

bool portTarget(const PortTarget &t)
{
    return t.parallel() && t.hardware();
}

bool ftdiTarget(const PortTarget &t)
{
    return t.ftdi() != nullptr;
}

bool gpioTarget(const PortTarget &t)
{
    return t.gpio() != nullptr;
}

bool anyTarget(const PortTarget &)
{
    return true;
}

} // namespace

const std::vector<Backend> &backends()
{
    // In auto: the machine's port where there is one for the address (or one
    // it maps to), the GPIO lines or FTDI chip it is mapped to, else a virtual
    // board.
    static const std::vector<Backend> table{
        {"auto", openAuto, describeAuto, nullptr, nullptr},
        {"ppdev", openPpdev, describePpdev, parallelPortListing, portTarget},
        {"direct", openDirect, describeDirect, nullptr, nullptr},
        {"gpio", openGpio, describeGpio, gpioChipListing, gpioTarget},
        {"ftdi", openFtdi, describeFtdi, ftdiChipListing, ftdiTarget},
        {"virtual", openVirtual, describeVirtual, nullptr, anyTarget},
        {"none", openNone, describeNone, nullptr, nullptr},
    };
    return table;
}

const Backend &autoChoice(const PortTarget &target)
{
    for (const Backend &b : backends())
        if (b.takesInAuto && b.takesInAuto(target))
            return b;
    return backendNamed("none");
}

const Backend *findBackend(const char *value)
{
    if (value == nullptr || *value == '\0')
        return &backends().front();
    for (const Backend &b : backends())
        if (std::strcmp(b.name, value) == 0)
            return &b;
    return nullptr;
}

const Backend &backendNamed(std::string_view name)
{
    for (const Backend &b : backends())
        if (name == b.name)
            return b;
    throw std::out_of_range("no backend " + std::string(name));
}

std::string validBackends()
{
    std::string names;
    for (const Backend &b : backends())
        names += (names.empty() ? "" : ", ") + std::string(b.name);
    return names;
}

Driver::Driver(const Backend &backend, DriverContext context)
    : m_backend(backend)
    , m_context(std::move(context))
{}

Port *Driver::existing(uint16_t base)
{
    for (auto &[portBase, port] : m_ports)
        if (portBase == base)
            return port.get();
    return nullptr;
}

Port &Driver::lookUp(uint16_t base)
{
    if (Port *port = existing(base)) {
        m_lastBase = base;
        m_last = port;
        return *port;
    }
    // The target is worked out once, here, for whichever backend opens it.
    m_ports.emplace_back(base, m_backend.open(m_context, base, targetOf(m_context, base)));
    if (std::find(m_askers.begin(), m_askers.end(), base) != m_askers.end())
        m_ports.back().second->callerAsks();
    m_lastBase = base;
    m_last = m_ports.back().second.get();
    return *m_last;
}

} // namespace lpt
