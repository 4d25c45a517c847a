#include "finder.h"

#include "driver.h"
#include "portmap.h"

#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>

namespace lpt {

namespace {

// Claims the port for a moment, as the driver would, and lets it go again.
std::string readiness(const PpdevPaths &paths, const std::string &parport)
{
    const Claim claim = claimPort(paths, parport);
    if (claim.fd < 0)
        return claim.what;
    paths.system->ioctl(claim.fd, PPRELEASE, nullptr);
    paths.system->close(claim.fd);
    return "ready: this user can open and claim it";
}

} // namespace

std::string describePorts(const PpdevPaths &paths, const char *backendValue, const char *portsValue)
{
    std::string out;
    const auto ports = listParports(paths.procRoot);
    if (ports.empty())
        out += "no parallel ports: none listed in " + paths.procRoot +
               "; load parport_pc (sudo modprobe parport_pc) if the machine has one\n";
    for (const ParportInfo &p : ports) {
        const std::string device = paths.devRoot + "/" + p.name;
        std::string bases;
        for (unsigned base : p.bases)
            bases += (bases.empty() ? "" : " ") + hexAddress(static_cast<uint16_t>(base));
        out += device + "  " + bases + "  " + (p.modes.empty() ? "-" : p.modes) + "  group " +
               deviceGroup(device).value_or("?") + "  " + readiness(paths, p.name) + "\n";
    }

    std::string why;
    auto map = parsePortMap(portsValue, why);
    if (!map) {
        out += "LPTDLL_PORTS '" + shownValue(portsValue) + "' is malformed (" +
               shownText(why, 160) + "); programs will not start until it is mended; the form is " +
               PortMapForm + "\n";
        map = PortMap{};
    }
    const Backend *backend = findBackend(backendValue);
    for (const auto &[name, base] :
         {std::pair{"lpt1", uint16_t(0x378)}, {"lpt2", uint16_t(0x278)}}) {
        const PortTarget t = resolvePort(base, *map, paths.procRoot, true);
        out += std::string(name) + " (" + hexAddress(base) + "): ";
        if (!t.parport.empty())
            out += paths.devRoot + "/" + t.parport + " at " + hexAddress(t.base) +
                   (t.mapping.empty() ? "" : ", " + t.mapping);
        else
            out += "no port of this machine" + (t.mapping.empty() ? "" : " (" + t.mapping + ")");
        std::string chosen;
        if (!backend)
            chosen = "none: LPTDLL_BACKEND '" + shownValue(backendValue) +
                     "' is unknown (valid: " + validBackends() + ")";
        else if (std::string(backend->name) != "auto")
            chosen = backend->name + std::string(" (as LPTDLL_BACKEND says)");
        else
            chosen = t.hardware() ? "ppdev" : "virtual (a 7segment-board, when one listens)";
        out += "; backend " + chosen + "\n";
    }
    return out;
}

} // namespace lpt
