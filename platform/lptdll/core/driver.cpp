// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "driver.h"

#include "mirror.h"
#include "virtual.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace lpt {

namespace {

PortTarget targetOf(DriverContext &c, uint16_t base)
{
    // Resolved with automatic set, so a legacy address with no port of its own may be given the
    // machine's first or next port.
    return resolvePort(base, c.map, c.paths.procRoot, true);
}

} // namespace

PortTarget announced(DriverContext &c, uint16_t base, PortTarget t)
{
    // Only a target the resolver chose by itself is reported, naming its /dev/parportN and why;
    // the target comes back unchanged either way.
    if (t.automatic)
        c.reporter.report(base, Cause::Mapped, c.paths.devRoot + "/" + t.parport(),
                          "using it: " + t.mapping);
    return t;
}

std::unique_ptr<Port> mirrored(DriverContext &c, uint16_t base, std::unique_ptr<Port> real,
                               const std::function<std::string()> &device)
{
    // Without mirroring, the real port is returned as it is and device() is never called.
    if (!c.mirror)
        return real;
    VirtualPort::Options options;
    // device() is called only here, so its text is built only when a mirror board is made.
    options.mirrorOf = device();
    return std::make_unique<MirrorPort>(
        std::move(real),
        std::make_unique<VirtualPort>(base, c.virtualDirectory, c.reporter, options));
}

std::unique_ptr<Port> unreachable(DriverContext &c, uint16_t base, const PortTarget &t,
                                  const std::string &why)
{
    // The NullPort is made with never set, so LptUnreachable answers 1 for this address from then
    // on.
    c.reporter.report(base, Cause::Absent, t.where({}), why);
    return std::make_unique<NullPort>(true);
}

std::unique_ptr<Port> notForChips(DriverContext &c, uint16_t base, const PortTarget &t,
                                  const char *backend)
{
    // The text names what the target is, and the backend that reaches it, from whether it is GPIO
    // lines or an FTDI chip.
    return unreachable(c, base, t,
                       std::string("the ") + backend + " backend reaches parallel ports, not " +
                           (t.gpio() ? "GPIO lines" : "an FTDI chip") +
                           "; unset LPTDLL_BACKEND (or set it to " + (t.gpio() ? "gpio" : "ftdi") +
                           ") to drive them");
}

std::string asNamed(const char *name, const PortView &view)
{
    // For example, a namedBy of "X" gives "none (as X says)", and an empty one gives just "none".
    return std::string(name) + (view.namedBy.empty() ? "" : " (as " + view.namedBy + " says)");
}

namespace {

// Whichever backend auto gives the address, with the target it was chosen by.
std::unique_ptr<Port> openAuto(DriverContext &c, uint16_t base, PortTarget &&t)
{
    // The choice is made again for each target, and auto hands the open to the chosen row, so auto
    // itself makes no port of its own.
    const Backend &chosen = autoChoice(t);
    return chosen.open(c, base, std::move(t));
}

std::unique_ptr<Port> openNone(DriverContext &, uint16_t, PortTarget &&)
{
    // never is left false: nothing is attached by choice, so LptUnreachable answers 0.
    return std::make_unique<NullPort>();
}

Finding describeAuto(const PortView &view)
{
    return autoChoice(view.target).describe(view);
}

Finding describeNone(const PortView &view)
{
    return {asNamed("none", view) + ": nothing attached", false};
}

} // namespace

const std::vector<Backend> &backends()
{
    // In auto: the machine's port where there is one for the address (or one
    // it maps to), the GPIO lines or FTDI chip it is mapped to, else a virtual
    // board.
    static const std::vector<Backend> table{
        {"auto", openAuto, describeAuto, nullptr, nullptr},
        ppdevBackend(),
        directBackend(),
        gpioBackend(),
        ftdiBackend(),
        virtualBackend(),
        {"none", openNone, describeNone, nullptr, nullptr},
    };
    // Row order is precedence: autoChoice takes the first row whose takesInAuto accepts the
    // target, and the auto and none rows have none, so autoChoice never picks them.
    return table;
}

const Backend &autoChoice(const PortTarget &target)
{
    // A target that no row takes falls to none, which backendNamed finds in the same table.
    for (const Backend &b : backends())
        if (b.takesInAuto && b.takesInAuto(target))
            return b;
    return backendNamed("none");
}

const Backend *findBackend(const char *value)
{
    // Null or empty gives the first row, auto; any other value must match a name exactly, case
    // included.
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
    // Only a name missing from the table throws, so autoChoice's call for "none" holds while that
    // row stays.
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
    // Only an exact base matches, and the pointer stays owned by m_ports.
    for (auto &[portBase, port] : m_ports)
        if (portBase == base)
            return port.get();
    return nullptr;
}

Port &Driver::lookUp(uint16_t base)
{
    if (Port *port = existing(base)) {
        // The last port found is cached, so the next call for the same base in portFor skips the
        // search.
        m_lastBase = base;
        m_last = port;
        return *port;
    }
    // The target is worked out once, here, for whichever backend opens it.
    m_ports.emplace_back(base, m_backend.open(m_context, base, targetOf(m_context, base)));
    // A base asked about through reachedAnew before its port existed gets callerAsks at once,
    // before the write that opened it runs, so that write never retries on its own.
    if (std::find(m_askers.begin(), m_askers.end(), base) != m_askers.end())
        m_ports.back().second->callerAsks();
    m_lastBase = base;
    // The pointer is taken from the unique_ptr, so it stays valid when a later emplace_back moves
    // the vector's pairs.
    m_last = m_ports.back().second.get();
    return *m_last;
}

} // namespace lpt
