// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "finder.h"

#include "cards.h"
#include "driver.h"
#include "files.h"
#include "ftdiport.h"
#include "gpiochip.h"
#include "portmap.h"
#include "portnames.h"
#include "printable.h"
#include "virtualwire.h"

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sstream>
#include <sys/ioctl.h>
#include <unistd.h>

namespace lpt {

namespace {

// Claims the port for a moment, as the driver would, and lets it go again.
std::string readiness(const MachinePaths &paths, const std::string &parport, bool &ready)
{
    const Claim claim = claimPort(paths, parport);
    ready = claim.fd >= 0;
    if (!ready)
        return claim.what;
    paths.system->ioctl(claim.fd, PPRELEASE, nullptr);
    paths.system->close(claim.fd);
    return "ready: this user can open and claim it";
}

} // namespace

PortReport describePorts(const FinderInputs &in)
{
    const MachinePaths &paths = in.paths;
    PortReport report;
    std::string &out = report.text;
    const auto ports = listParports(paths.procRoot);
    if (ports.empty())
        out += "no parallel ports: none listed in " + paths.procRoot +
               "; load parport_pc (sudo modprobe parport_pc) if the machine has one\n";
    if (const std::string usb = usbPrinterAdvice(usbPrinterAdapters(paths)); !usb.empty())
        out += usb + "\n";
    for (const std::string &line : unboundPciCards(paths))
        out += line + "\n";
    for (const std::string &line : uss720Cables(paths))
        out += line + "\n";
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

    for (const ChipEntry &e : listGpioChips(paths))
        out += e.chip.device + "  " +
               (e.refusal.empty()
                    ? "'" + e.chip.label + "'  " + std::to_string(e.chip.lines) + " lines"
                    : std::string("-")) +
               "  group " + deviceGroup(e.chip.device).value_or("?") + "  " +
               (e.refusal.empty() ? "ready: this user can open it" : e.refusal) + "\n";

    for (const FtdiChip &chip : ftdiChips(paths)) {
        const auto refused = chip.channels.empty() ? std::nullopt : ftdiAccess(paths, chip);
        out += shownChip(chip) + ": " +
               (chip.channels.empty()
                    ? "cannot drive the board (" + chip.lacks + ")"
                    : "can drive the board (LPTDLL_PORTS=lpt1=ftdi" +
                          (chip.serial.empty()
                               ? ":" + std::to_string(chip.bus) + ":" + std::to_string(chip.device)
                               : ":serial=" + rt::printable(chip.serial, 40)) +
                          (chip.channels.size() > 1 ? ", or :B for its second channel" : "") +
                          "); " + (refused ? refused->what : "ready: this user can open it")) +
               (chip.ttys.empty()
                    ? ""
                    : "; the kernel's ftdi_sio holds it (" + rt::joined(chip.ttys, ", ") +
                          "), and lets it go when a program opens it") +
               "\n";
    }

    // What stops every program at load is said once, and no backend is named.
    std::string stops;
    std::string why;
    auto map = parsePortMap(in.ports, why);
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
        stops = "programs will not start (LPTDLL_BACKEND)";
    }

    report.allReachable = stops.empty();
    for (const LegacyPort &legacy : LegacyPorts) {
        const char *name = legacy.name;
        const uint16_t base = legacy.base;
        const std::size_t lineStart = out.size();
        const auto said = [&](bool reachable) {
            report.lpts.push_back(
                {base, out.substr(lineStart, out.size() - lineStart - 1), reachable});
        };
        const PortTarget t = resolvePort(base, *map, paths.procRoot, true);
        out += std::string(name) + " (" + hexAddress(base) + "): ";
        const bool listed = !t.parport.empty() && t.base != 0;
        if (t.gpio)
            out += "GPIO lines, " + t.mapping;
        else if (t.ftdi)
            out += "an FTDI chip, " + t.mapping;
        else if (listed)
            out += paths.devRoot + "/" + t.parport + " at " + hexAddress(t.base) +
                   (t.mapping.empty() ? "" : ", " + t.mapping);
        else if (!t.parport.empty())
            out += paths.devRoot + "/" + t.parport + ", " + t.mapping +
                   ", is missing (no such port listed in " + paths.procRoot + ")";
        else
            out += "no port of this machine" + (t.mapping.empty() ? "" : " (" + t.mapping + ")");
        if (!stops.empty()) {
            out += "; " + stops + "\n";
            said(false);
            continue;
        }
        PortView view;
        view.base = base;
        view.target = t;
        view.listed = listed;
        view.claimable = [&] {
            for (const auto &[parport, ok] : ready)
                if (parport == t.parport)
                    return ok;
            return false;
        }();
        view.named = backend != &backends().front();
        view.directRefusal = in.directRefusal;
        view.virtualDirectory = in.virtualDirectory;
        view.processRoot = in.processRoot;
        view.paths = paths;
        view.ftdiBuiltIn = in.ftdiBuiltIn;
        const Finding finding = backend->describe(view);
        const bool reachable = finding.reachable;
        const std::string &what = finding.what;
        report.allReachable = report.allReachable && reachable;
        out += "; backend " + what + "\n";
        said(reachable);
        if (!finding.lines.empty())
            out += "  " + std::string(name) + " lines: " + finding.lines + "\n";
    }
    return report;
}

} // namespace lpt
