// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

#include "driver.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lpt {

// What 7segment-ports says: one line per parallel port of the machine (device,
// base addresses, modes, owner group, whether this user can open and claim it
// now, or why not and what to do), then what lpt1 and lpt2 map to and which
// backend each gets, and whether that reaches anything now.
struct PortReport {
    std::string text;
    bool allReachable = false; // lpt1 and lpt2 each reach a port or a listening board
    // lpt1's and lpt2's own: the line said of each, and whether it reaches something.
    struct Lpt {
        uint16_t base;
        std::string line;
        bool reachable;
    };
    std::vector<Lpt> lpts;
};

struct FinderInputs {
    MachinePaths paths;
    const char *backend = nullptr; // LPTDLL_BACKEND as set, or null
    const char *ports = nullptr;   // LPTDLL_PORTS as set, or null
    std::string virtualDirectory;  // where virtual boards listen
    std::string processRoot = "/proc";
    // Why this process may not do direct port I/O (as the driver says it), or
    // nothing where it may.
    std::optional<std::string> directRefusal = std::string("not asked");
    bool ftdiBuiltIn = FtdiSystem::real().builtIn(); // this build reaches FTDI chips
    std::vector<std::string> settingsFiles = {};     // the driver's settings files, in order
    std::string userSettingsFile = "~/.config/7segment/ports.conf"; // where --keep writes
};

PortReport describePorts(const FinderInputs &in);

} // namespace lpt
