// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "finder.h"

#include "cards.h"
#include "direct.h"
#include "driver.h"
#include "files.h"
#include "portmap.h"
#include "portnames.h"
#include "virtualwire.h"

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <optional>
#include <set>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace lpt {

namespace {

// Claims the port for a moment, as the driver would, and lets it go again.
std::string readiness(const PpdevPaths &paths, const std::string &parport, bool &ready)
{
    // The readiness flag comes from whether a descriptor came back; a port that was claimed is
    // released and closed at once, so the check leaves it free.
    const Claim claim = claimPort(paths, parport);
    ready = claim.fd >= 0;
    if (!ready)
        return claim.what;
    paths.system->ioctl(claim.fd, PPRELEASE, nullptr);
    paths.system->close(claim.fd);
    return "ready: this user can open and claim it";
}

// A number field of /proc/net/unix: digits of `base` and nothing else.
std::optional<unsigned long long> numberField(const std::string &field, int base)
{
    // Sixteen hex digits fill 64 bits, so no accepted field can overflow strtoull; sixteen decimal
    // digits fit as well.
    if (field.empty() || field.size() > 16)
        return std::nullopt;
    const char *allowed = base == 16 ? "0123456789abcdefABCDEF" : "0123456789";
    // This check also keeps out what strtoull would otherwise accept, such as leading blanks, a
    // sign or a "0x" prefix.
    if (field.find_first_not_of(allowed) != std::string::npos)
        return std::nullopt;
    return std::strtoull(field.c_str(), nullptr, base);
}

} // namespace

std::string listenerOf(const std::string &processRoot, const std::string &socketPath)
{
    // /proc/net/unix: "Num RefCount Protocol Flags Type St Inode Path", a
    // listening socket with flag __SO_ACCEPTCON (0x10000). Any user can bind a
    // path with newlines in it and so add lines of their own making: a line
    // that is not well formed is skipped, and where more than one names this
    // socket, which of them is true cannot be told, so no process is named.
    std::ifstream table(processRoot + "/net/unix");
    // A set, so the same inode on several lines counts once, while two different inodes for this
    // path leave the owner unknown.
    std::set<std::string> inodes;
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string num, refs, protocol, flags, type, state, node, path;
        // The path is the rest of the line after one space: it may hold spaces.
        if (!(fields >> num >> refs >> protocol >> flags >> type >> state >> node) ||
            fields.get() != ' ' || !std::getline(fields, path) || path != socketPath)
            continue;
        const auto flagBits = numberField(flags, 16);
        // The first field ends in a colon, as in "0000000000000000:"; it is checked without that
        // colon.
        if (num.empty() || num.back() != ':' || !numberField(num.substr(0, num.size() - 1), 16) ||
            !numberField(refs, 16) || !numberField(protocol, 16) || !flagBits ||
            !numberField(type, 16) || !numberField(state, 16) || !numberField(node, 10))
            continue;
        if (*flagBits & 0x10000)
            inodes.insert(node);
    }
    // With no listening line, or with two or more inodes, the empty string means that no process
    // is named.
    if (inodes.size() != 1)
        return {};
    const std::string inode = *inodes.begin();

    // The socket's inode is verified against the processes' own descriptors.
    const auto holders = rt::processesHolding(processRoot, "socket:[" + inode + "]");
    // Only a single process that holds the socket is named; none, or several, give the empty
    // string.
    return holders.size() == 1 ? holders.front() : std::string();
}

// Builds the text in three parts: machine findings (ports, USB adapters, PCI cards, cables), then
// errors in the two variables, then one line for each legacy address. Each of those last lines is
// also kept in report.lpts with whether it is reachable.
PortReport describePorts(const FinderInputs &in)
{
    const PpdevPaths &paths = in.paths;
    PortReport report;
    std::string &out = report.text;
    const auto ports = listParports(paths.procRoot);
    // An empty list does not end the report: the advice and the per-address lines still follow.
    if (ports.empty())
        out += "no parallel ports: none listed in " + paths.procRoot +
               "; load parport_pc (sudo modprobe parport_pc) if the machine has one\n";
    if (const std::string usb = usbPrinterAdvice(usbPrinterAdapters(paths)); !usb.empty())
        out += usb + "\n";
    for (const std::string &line : unboundPciCards(paths))
        out += line + "\n";
    for (const std::string &line : uss720Cables(paths))
        out += line + "\n";
    // Each parport is claimed once here, and the result is reused for every legacy address below,
    // so a port mapped by both addresses is not claimed twice.
    std::vector<std::pair<std::string, bool>> ready; // parportN, whether ready
    for (const ParportInfo &p : ports) {
        const std::string device = paths.devRoot + "/" + p.name;
        std::string bases;
        for (unsigned base : p.bases)
            bases += (bases.empty() ? "" : " ") + hexAddress(static_cast<uint16_t>(base));
        bool ok = false;
        const std::string state = readiness(paths, p.name, ok);
        ready.emplace_back(p.name, ok);
        out += device + "  " + bases + "  " + (p.modes.empty() ? "-" : p.modes) + "  group " +
               deviceGroup(device).value_or("?") + "  " + state + "\n";
    }

    // What stops every program at load is said once, and no backend is named.
    std::string stops;
    std::string why;
    auto map = parsePortMap(in.ports, why);
    // A malformed map is replaced by an empty one, so that resolvePort can still describe each
    // address while every line is marked unreachable.
    if (!map) {
        out += "LPTDLL_PORTS '" + shownValue(in.ports) + "' is malformed (" + shownText(why, 160) +
               "); programs will not start until it is mended; the form is " + PortMapForm + "\n";
        stops = "programs will not start (LPTDLL_PORTS)";
        map = PortMap{};
    }
    const Backend *backend = findBackend(in.backend);
    if (!backend) {
        out += "LPTDLL_BACKEND '" + shownValue(in.backend) +
               "' is unknown (valid: " + validBackends() +
               "); programs will not start until it is mended\n";
        // When both variables are wrong, both are reported, but stops keeps the LPTDLL_BACKEND
        // cause, because it is assigned last.
        stops = "programs will not start (LPTDLL_BACKEND)";
    }

    report.allReachable = stops.empty();
    for (const LegacyPort &legacy : LegacyPorts) {
        const char *name = legacy.name;
        const uint16_t base = legacy.base;
        // lineStart marks where this address's line begins; said copies it without its trailing
        // newline, so said must run only after the "\n" has been appended.
        const std::size_t lineStart = out.size();
        const auto said = [&](bool reachable) {
            report.lpts.push_back(
                {base, out.substr(lineStart, out.size() - lineStart - 1), reachable});
        };
        const PortTarget t = resolvePort(base, *map, paths.procRoot, true);
        out += std::string(name) + " (" + hexAddress(base) + "): ";
        // A parport name with no base means the address maps to a parport that procRoot does not
        // list.
        const bool listed = !t.parport.empty() && t.base != 0;
        if (listed)
            out += paths.devRoot + "/" + t.parport + " at " + hexAddress(t.base) +
                   (t.mapping.empty() ? "" : ", " + t.mapping);
        else if (!t.parport.empty())
            out += paths.devRoot + "/" + t.parport + ", " + t.mapping +
                   ", is missing (no such port listed in " + paths.procRoot + ")";
        else
            out += "no port of this machine" + (t.mapping.empty() ? "" : " (" + t.mapping + ")");
        // When the configuration stops programs, the backend is never looked at; this continue
        // also keeps a null backend from being dereferenced below.
        if (!stops.empty()) {
            out += "; " + stops + "\n";
            said(false);
            continue;
        }
        const std::string chosen = backend->name;
        // True only when this parport was probed, its claim succeeded and it is listed; a parport
        // absent from the probe list counts as not ready.
        const bool portReady = [&] {
            for (const auto &[parport, ok] : ready)
                if (parport == t.parport)
                    return ok && listed;
            return false;
        }();
        bool reachable = false;
        std::string what;
        if (chosen == "none") {
            what = "none (as LPTDLL_BACKEND says): nothing attached";
        } else if (chosen == "direct") {
            // An unlisted address still takes direct writes, but it is reported as not reachable.
            reachable = listed && !in.directRefusal;
            what = std::string("direct (as LPTDLL_BACKEND says)") +
                   (in.directRefusal ? ": " + *in.directRefusal
                    : listed         ? ""
                                     : ": no port of this machine is listed there, so the writes "
                                       "reach whatever the address holds");
        } else if (chosen == "ppdev" || (chosen == "auto" && t.hardware())) {
            reachable = portReady;
            what = chosen == "ppdev" ? "ppdev (as LPTDLL_BACKEND says)" : "ppdev";
            if (!portReady)
                what += ": not reachable now";
        } else {
            const std::string socket = vwire::socketPath(in.virtualDirectory, base);
            std::string why;
            reachable = vwire::probeListener(socket, why) == vwire::Listener::Answers;
            // The owner is looked up only when a board answers, and it is left out when listenerOf
            // cannot name a single process.
            const std::string who = reachable ? listenerOf(in.processRoot, socket) : "";
            what = std::string("virtual") +
                   (chosen == "virtual" ? " (as LPTDLL_BACKEND says)" : "") +
                   (reachable
                        ? ": a board listens on " + socket + (who.empty() ? "" : " (" + who + ")")
                        : ": no board listens on " + socket + " now (start " + boardCommand(base) +
                              ")");
        }
        report.allReachable = report.allReachable && reachable;
        out += "; backend " + what + "\n";
        said(reachable);
    }
    return report;
}

} // namespace lpt
