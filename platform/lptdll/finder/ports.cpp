// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// 7segment-ports: the machine's parallel ports, and where 7segment's two
// addresses go on it.
#include "direct.h"
#include "finder.h"
#include "getoptargs.h"
#include "portnames.h"
#include "programio.h"
#include "settings.h"
#include "stdfds.h"
#include "virtualwire.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <getopt.h>
#include <optional>
#include <sstream>

namespace {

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
    "  -h, --help      show this help and exit\n"
    "  -V, --version   show the version and exit\n"
    "\n"
    "Exit status: 0 when lpt1 and lpt2 (or the --port) each reach something now,\n"
    "1 when not (or when the list could not be written), 2 for bad usage.\n";

} // namespace

int main(int argc, char **argv)
{
    const char *const program = "7segment-ports";
    ensureStandardDescriptors();
    std::optional<uint16_t> only;
    const option options[] = {{"port", required_argument, nullptr, 'p'},
                              {"help", no_argument, nullptr, 'h'},
                              {"version", no_argument, nullptr, 'V'},
                              {nullptr, 0, nullptr, 0}};
    rt::GetoptArgs line(program, std::vector<std::string>(argv + 1, argv + argc));
    for (int c; (c = getopt_long(line.argc(), line.argv(), "+:hV", options, nullptr)) != -1;) {
        switch (c) {
        case 'p':
            only = lpt::parseLegacyPort(optarg);
            if (!only)
                return rt::usageError(program, "unknown port '" + std::string(optarg) + "'; use " +
                                                   lpt::LegacyPortNames);
            break;
        case 'h':
            return rt::printAndClose(program, Help);
        case 'V':
            return rt::printAndClose(program, std::string(program) + " " + SEVENSEG_VERSION + "\n");
        case ':':
            return rt::usageError(program, std::string(line.lastWord()) + " needs a value");
        default:
            return rt::usageError(program, "unknown option '" + std::string(line.lastWord()) + "'");
        }
    }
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
    const lpt::PortReport report = lpt::describePorts(in);
    int status = report.allReachable ? 0 : 1;
    if (only)
        for (const auto &lpt : report.lpts)
            if (lpt.base == *only)
                status = lpt.reachable ? 0 : 1;
    // The list that could not be written is no success, whatever it said.
    return rt::printAndClose(program, report.text) != 0 ? 1 : status;
}
