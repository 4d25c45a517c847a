// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// 7segment-ports: the machine's parallel ports, and where 7segment's two
// addresses go on it.
#include "direct.h"
#include "finder.h"
#include "getoptargs.h"
#include "portmap.h"
#include "portnames.h"
#include "printable.h"
#include "programio.h"
#include "settings.h"
#include "stdfds.h"
#include "virtualwire.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <getopt.h>
#include <optional>
#include <sstream>

namespace {

// Printed whole by -h through printAndClose, whose result becomes the exit status, so a help text
// that cannot be written exits nonzero.
const char *const Help =
    "Usage: 7segment-ports [OPTION]\n"
    "List the machine's parallel ports: device, base addresses, modes, owner group,\n"
    "and whether this user can open and claim each now (the check claims a free\n"
    "port for a moment), with the cause and what to do when not. Then where\n"
    "7segment's lpt1 (0x378) and lpt2 (0x278) go, as LPTDLL_PORTS and the\n"
    "automatic choice map them, which backend LPTDLL_BACKEND gives each, and\n"
    "whether that reaches a port or a listening virtual board now.\n"
    "\n"
    "  --port PORT     the exit status for this port alone: lpt1, lpt2, 0x378 or\n"
    "                  0x278 (the list is the same)\n"
    "  --keep MAP      keep MAP (as LPTDLL_PORTS takes it, e.g. lpt1=gpio) for every\n"
    "                  program in the user's settings file, once what it maps can\n"
    "                  be reached now; the list is not written\n"
    "  -h, --help      show this help and exit\n"
    "  -V, --version   show the version and exit\n"
    "\n"
    "Exit status: 0 when lpt1 and lpt2 (or the --port) each reach something now,\n"
    "1 when not (or when the list could not be written, or MAP not kept), 2 for\n"
    "bad usage.\n";

// --keep: each port MAP names is checked as the finder sees it with MAP over
// the settings, and kept only where it reaches something; nothing is kept
// where any of them does not.
int keep(const char *program, lpt::FinderInputs in, const std::string &map)
{
    // The file is found before anything is checked. Without a place for it, the run ends with 1
    // and no port is looked at.
    const auto file = lpt::userSettingsFile();
    if (!file) {
        std::fprintf(stderr,
                     "%s: the user's settings file has no place (neither XDG_CONFIG_HOME "
                     "nor a home folder); nothing is kept\n",
                     program);
        return 1;
    }
    // `in` is this function's own copy, so MAP stands in for LPTDLL_PORTS only for this check.
    // describePorts then sees MAP over the settings files, as a program would with it set.
    in.ports = map.c_str();
    // One report serves every item: each entry's port is looked up in report.lpts by its base
    // address.
    const lpt::PortReport report = lpt::describePorts(in);
    std::string why;
    std::vector<std::pair<uint16_t, std::string>> kept;
    std::istringstream items(map);
    // Items are split on ','. For example, "lpt1=gpio,lpt2=0xd010" gives "lpt1=gpio" and
    // "lpt2=0xd010". An item parsePortEntry refuses is neither checked nor kept.
    for (std::string item; std::getline(items, item, ',');) {
        const auto entry = lpt::parsePortEntry(item, why);
        // The first unreachable port returns 1 before any keepMapping call, so one bad entry keeps
        // none of them.
        for (const auto &lpt : report.lpts)
            if (entry && lpt.base == entry->from && !lpt.reachable) {
                // The line without what mapped it: it is this option's map.
                const auto backend = lpt.line.find("; backend ");
                // The line's head, which names the target and what mapped it, gives way to
                // portTitle. substr(backend + 2) skips the "; ", so the rest begins at "backend
                // ...". A line without that marker is shown whole.
                const std::string said =
                    lpt::portTitle(lpt.base) + ": " +
                    (backend == std::string::npos ? lpt.line : lpt.line.substr(backend + 2));
                std::fprintf(stderr, "%s: '%s' is not kept: %s\n", program,
                             rt::printable(item, 120).c_str(), said.c_str());
                return 1;
            }
        // The target is everything after the first '='. For example, "lpt1=gpio:gpiochip0:0-11"
        // keeps "gpio:gpiochip0:0-11" under the port's address.
        if (entry)
            kept.emplace_back(entry->from, item.substr(item.find('=') + 1));
    }
    std::string said;
    // Entries are written in the order MAP gave them. A failure stops there, and the entries
    // before it stay in the file.
    for (const auto &[port, target] : kept) {
        if (const auto failed = lpt::keepMapping(*file, port, target)) {
            std::fprintf(stderr, "%s: %s; nothing more is kept\n", program, failed->c_str());
            return 1;
        }
        said += std::string(lpt::legacyPortName(port)) + " = " + rt::printable(target, 120) +
                " kept in " + rt::printable(*file, 200) + "\n";
    }
    // What the environment maps goes over the file while it is set.
    if (const char *set = std::getenv("LPTDLL_PORTS"); set && *set)
        said += "LPTDLL_PORTS is set here, and goes over the file for the ports it maps\n";
    // Nothing is printed until every entry is kept; a failed write of this text makes the status
    // nonzero.
    return rt::printAndClose(program, said);
}

} // namespace

int main(int argc, char **argv)
{
    const char *const program = "7segment-ports";
    ensureStandardDescriptors();
    std::optional<uint16_t> only;
    std::optional<std::string> kept;
    const option options[] = {{"port", required_argument, nullptr, 'p'},
                              {"keep", required_argument, nullptr, 'k'},
                              {"help", no_argument, nullptr, 'h'},
                              {"version", no_argument, nullptr, 'V'},
                              {nullptr, 0, nullptr, 0}};
    rt::GetoptArgs line(program, std::vector<std::string>(argv + 1, argv + argc));
    // The leading '+' stops parsing at the first word that is no option. The ':' makes a missing
    // value come back as ':' rather than '?'.
    for (int c; (c = getopt_long(line.argc(), line.argv(), "+:hV", options, nullptr)) != -1;) {
        switch (c) {
        case 'p':
            // The port is held as its base address; it is matched against report.lpts after the
            // list is made.
            only = lpt::parseLegacyPort(optarg);
            if (!only)
                return rt::usageError(program, "unknown port '" + std::string(optarg) + "'; use " +
                                                   lpt::LegacyPortNames);
            break;
        case 'k': {
            std::string why;
            // A line of the file each: no control character may start another.
            const std::string value = optarg;
            if (std::any_of(value.begin(), value.end(),
                            [](unsigned char c) { return c < 0x20 || c == 0x7F; }))
                return rt::usageError(program, "'" + rt::printable(value, 80) +
                                                   "' has a control character, which no map has");
            // An empty value is refused on its own, whatever parsePortMap would make of it.
            if (value.empty() || !lpt::parsePortMap(optarg, why))
                return rt::usageError(program, "'" + rt::printable(optarg, 80) + "' is no map" +
                                                   (why.empty() ? "" : " (" + why + ")") +
                                                   "; the form is " + lpt::PortMapForm);
            // A later --keep replaces an earlier one, so only the last MAP is kept.
            kept = optarg;
            break;
        }
        case 'h':
            return rt::printAndClose(program, Help);
        case 'V':
            return rt::printAndClose(program, std::string(program) + " " + SEVENSEG_VERSION + "\n");
        case ':':
            // Reached only through the leading ':' in the option string; lastWord names the option
            // as it was typed.
            return rt::usageError(program, std::string(line.lastWord()) + " needs a value");
        default:
            return rt::usageError(program, "unknown option '" + std::string(line.lastWord()) + "'");
        }
    }
    // Since parsing stops at the first non-option, any word left over is refused rather than
    // ignored.
    if (optind < line.argc())
        return rt::usageError(program,
                              "unknown argument '" + std::string(line.argv()[optind]) + "'");
    lpt::FinderInputs in;
    in.backend = std::getenv("LPTDLL_BACKEND");
    in.ports = std::getenv("LPTDLL_PORTS");
    in.settingsFiles = lpt::settingsFiles();
    in.virtualDirectory = vwire::socketDirectory();
    // The kernel is asked only where the direct backend is chosen.
    if (in.backend && std::strcmp(in.backend, "direct") == 0)
        in.directRefusal = lpt::DirectPort::refusalAt(lpt::LegacyPorts[0].base);
    // Without a place found, the default path stays, but only as text in the report's keep lines.
    if (const auto file = lpt::userSettingsFile())
        in.userSettingsFile = *file;
    // --keep returns before the list is printed, so --port has no effect on the status then.
    if (kept)
        return keep(program, in, *kept);
    const lpt::PortReport report = lpt::describePorts(in);
    // With --port, only that port's line decides the status. A base matched by no entry leaves the
    // all-ports status.
    int status = report.allReachable ? 0 : 1;
    if (only)
        for (const auto &lpt : report.lpts)
            if (lpt.base == *only)
                status = lpt.reachable ? 0 : 1;
    // The list that could not be written is no success, whatever it said.
    return rt::printAndClose(program, report.text) != 0 ? 1 : status;
}
