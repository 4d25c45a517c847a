/*
 * Turns the LPTDLL_BACKEND text into a BackendKind and keeps one Port per base address, created by
 * that backend at its first use. lookUp searches the list of ports and caches the last base and
 * port, so repeated accesses to one port skip the search. Ports are owned through unique_ptr, so
 * the cached pointer stays valid when later ports are added. Auto chooses ppdev where procfs lists
 * a parallel port at that base, and a virtual port otherwise.
 */
#include "driver.h"

#include "direct.h"
#include "virtual.h"

#include <cstring>

namespace lpt {

const char *const ValidBackends = "auto, ppdev, direct, virtual, none";

std::optional<BackendKind> parseBackend(const char *value)
{
    // Null, an empty string and "auto" all mean Auto. The other names must match exactly, case
    // included, and anything else gives nullopt.
    if (value == nullptr || value[0] == '\0' || std::strcmp(value, "auto") == 0)
        return BackendKind::Auto;
    if (std::strcmp(value, "ppdev") == 0)
        return BackendKind::Ppdev;
    if (std::strcmp(value, "direct") == 0)
        return BackendKind::Direct;
    if (std::strcmp(value, "virtual") == 0)
        return BackendKind::Virtual;
    if (std::strcmp(value, "none") == 0)
        return BackendKind::None;
    return std::nullopt;
}

Driver::Driver(BackendKind kind, PpdevPaths paths, Reporter reporter, std::string virtualDirectory)
    : m_kind(kind)
    , m_paths(std::move(paths))
    , m_reporter(std::move(reporter))
    , m_virtualDirectory(std::move(virtualDirectory))
{}

Port &Driver::lookUp(uint16_t base)
{
    // Linear search by base, which also refreshes the cache used by portFor.
    for (auto &[portBase, port] : m_ports)
        if (portBase == base) {
            m_lastBase = base;
            m_last = port.get();
            return *port;
        }
    // emplace_back may move the pairs in the vector, but each Port stays where it is on the heap,
    // so m_last remains valid.
    m_ports.emplace_back(base, open(base));
    m_lastBase = base;
    m_last = m_ports.back().second.get();
    return *m_last;
}

std::unique_ptr<Port> Driver::open(uint16_t base)
{
    switch (m_kind) {
    case BackendKind::Ppdev:
        return std::make_unique<PpdevPort>(base, m_paths, m_reporter);
    case BackendKind::Direct:
        return std::make_unique<DirectPort>(base, m_reporter);
    case BackendKind::Auto:
        if (findParport(m_paths.procRoot, base))
            return std::make_unique<PpdevPort>(base, m_paths, m_reporter);
        return std::make_unique<VirtualPort>(base, m_virtualDirectory, m_reporter);
    case BackendKind::Virtual:
        return std::make_unique<VirtualPort>(base, m_virtualDirectory, m_reporter);
    case BackendKind::None:
        break;
    }
    // BackendKind::None, and any value outside the enum, gives a NullPort.
    return std::make_unique<NullPort>();
}

} // namespace lpt
