// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "finder.h"

#include "driver.h"
#include "portmap.h"
#include "portnames.h"
#include "settings.h"

namespace lpt {

namespace {

// Where the map sends a port, as its line begins.
std::string targetText(const PortTarget &t, bool listed, const MachinePaths &paths)
{
    if (t.gpio())
        return "GPIO lines, " + t.mapping;
    if (t.ftdi())
        return "an FTDI chip, " + t.mapping;
    if (listed)
        return paths.devRoot + "/" + t.parport() + " at " + hexAddress(t.base) +
               (t.mapping.empty() ? "" : ", " + t.mapping);
    if (!t.parport().empty())
        return paths.devRoot + "/" + t.parport() + ", " + t.mapping +
               ", is missing (no such port listed in " + paths.procRoot + ")";
    return "no port of this machine" + (t.mapping.empty() ? "" : " (" + t.mapping + ")");
}

// What the backend is told of the port, to say what it makes of it.
PortView viewOf(const FinderInputs &in, uint16_t base, const PortTarget &t, bool listed,
                const HardwareNotes &notes, const Backend &backend,
                const std::string &backendOrigin)
{
    PortView view;
    view.base = base;
    view.target = t;
    view.listed = listed;
    const auto claimable = notes.claimable.find(t.parport());
    view.claimable = claimable != notes.claimable.end() && claimable->second;
    if (&backend != &backends().front())
        view.namedBy = backendOrigin;
    view.directRefusal = in.directRefusal;
    view.virtualDirectory = in.virtualDirectory;
    view.processRoot = in.processRoot;
    view.paths = in.paths;
    view.ftdiBuiltIn = in.ftdiBuiltIn;
    return view;
}

// How the line begins that says what lpt1 could be kept on; the menu's
// launcher looks for it.
const char *const KeepableLine = "lpt1 can be kept on ";

} // namespace

PortReport describePorts(const FinderInputs &in)
{
    const MachinePaths &paths = in.paths;
    PortReport report;
    std::string &out = report.text;
    // Each backend's hardware, in the table's order; the finder names none.
    HardwareNotes notes;
    notes.ftdiBuiltIn = in.ftdiBuiltIn;
    for (const Backend &b : backends())
        if (b.listHardware)
            out += b.listHardware(paths, notes);

    // What stops every program at load is said once, and no backend is named.
    std::string stops;
    std::string why;
    auto map = parsePortMap(in.ports, why);
    const bool portsKnown = map.has_value();
    if (!map) {
        out += "LPTDLL_PORTS '" + shownValue(in.ports) + "' is malformed (" + shownText(why, 160) +
               "); programs will not start until it is mended; the form is " + PortMapForm + "\n";
        stops = "programs will not start (LPTDLL_PORTS)";
        map = PortMap{};
    }
    const bool backendKnown = findBackend(in.backend) != nullptr;
    if (!backendKnown) {
        out += "LPTDLL_BACKEND '" + shownValue(in.backend) +
               "' is unknown (valid: " + validBackends() +
               "); programs will not start until it is mended\n";
        stops = "programs will not start (LPTDLL_BACKEND)";
    }
    // The settings files under the environment, as the driver reads them: a
    // line of theirs that will not do is said, and left out.
    std::string ignored;
    const Settings settings = readSettings({in.settingsFiles, portsKnown ? in.ports : nullptr,
                                            backendKnown ? in.backend : nullptr, nullptr},
                                           ignored)
                                  .value_or(Settings{});
    for (const std::string &note : settings.notes)
        out += note + "\n";
    map = settings.map;
    const Backend *backend = findBackend(settings.backend.c_str());

    report.allReachable = stops.empty();
    bool lpt1OnChip = false;
    for (const LegacyPort &legacy : LegacyPorts) {
        const char *name = legacy.name;
        const uint16_t base = legacy.base;
        const std::size_t lineStart = out.size();
        const auto said = [&](bool reachable) {
            report.lpts.push_back(
                {base, out.substr(lineStart, out.size() - lineStart - 1), reachable});
        };
        const PortTarget t = resolvePort(base, *map, paths.procRoot, true);
        if (base == LegacyPorts[0].base)
            lpt1OnChip = t.gpio() || t.ftdi();
        const bool listed = !t.parport().empty() && t.base != 0;
        out += std::string(name) + " (" + hexAddress(base) + "): " + targetText(t, listed, paths);
        if (!stops.empty()) {
            out += "; " + stops + "\n";
            said(false);
            continue;
        }
        const Finding finding =
            backend->describe(viewOf(in, base, t, listed, notes, *backend, settings.backendOrigin));
        const bool reachable = finding.reachable;
        const std::string &what = finding.what;
        report.allReachable = report.allReachable && reachable;
        out += "; backend " + what + "\n";
        said(reachable);
        if (!finding.lines.empty())
            out += "  " + std::string(name) + " lines: " + finding.lines + "\n";
    }
    // Where lpt1 is no chip's, what could drive the board, and the line that
    // keeps it there for every program.
    if (stops.empty() && !lpt1OnChip)
        for (const HardwareNotes::Keepable &k : notes.keepable)
            out += std::string(KeepableLine) + k.what + ": add the line 'lpt1 = " + k.target +
                   "' to " + in.userSettingsFile +
                   ", or run 7segment-ports --keep lpt1=" + k.target + "\n";
    return report;
}

} // namespace lpt
