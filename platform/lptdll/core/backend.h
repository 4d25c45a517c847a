// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

// A backend's row: what it opens a port with, what the finder says of it,
// its hardware listing and its place in auto, and what every row may draw on.

#include "devicesystem.h"
#include "ftdisystem.h"
#include "port.h"
#include "portmap.h"
#include "reporter.h"
#include "target.h"
#include "virtualwire.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lpt {

// What every backend may draw on to open a port.
struct DriverContext {
    MachinePaths paths;
    Reporter reporter;
    std::string virtualDirectory = vwire::socketDirectory();
    PortMap map;
    bool mirror = false; // LPTDLL_MIRROR=virtual: real ports get a virtual board beside them
    FtdiSystem *ftdi = &FtdiSystem::real();
};

// What 7segment-ports knows of lpt1 or lpt2 when it asks a backend about it.
struct PortView {
    uint16_t base = 0;
    PortTarget target;      // where the port map sends the address
    bool listed = false;    // the target is a port procfs lists
    bool claimable = false; // this user can open and claim that port now
    std::string namedBy;    // what named the backend (LPTDLL_BACKEND, a file); empty: auto chose it
    std::optional<std::string> directRefusal; // why direct I/O is refused, if it is
    std::string virtualDirectory;             // where virtual boards listen
    std::string processRoot = "/proc";
    MachinePaths paths; // where the machine's devices are
    bool ftdiBuiltIn = FtdiSystem::real().builtIn();
};
// What it says of the port after "backend ", and whether that reaches something now.
struct Finding {
    std::string what;
    bool reachable = false;
    std::string lines = {}; // where the port is lines of a chip: what each is doing
};

// One way of reaching ports, chosen by LPTDLL_BACKEND: a whole row, as a
// sigrok driver is one, so that a new backend is one more row and nothing else.
struct Backend {
    const char *name;
    // Opens a port for a base address, reached as `target` (resolved once).
    std::unique_ptr<Port> (*open)(DriverContext &context, uint16_t base, PortTarget &&target);
    Finding (*describe)(const PortView &view);
    // Its hardware on this machine, a line each, as 7segment-ports lists it
    // (null: none of its own).
    std::string (*listHardware)(const MachinePaths &paths, HardwareNotes &notes);
    // Its place in auto: whether it takes an address mapped so (the first row
    // that does takes it), or never (null).
    bool (*takesInAuto)(const PortTarget &target);
};

// What the backends' rows share: the line that says once where an address
// was mapped where nobody asked; a real port with its mirror where
// LPTDLL_MIRROR asks for one (`device` names the real port for the board,
// asked only then); the null port a backend gives for a target it cannot
// ever reach (a kind of device not its own, or a backend not built in), said
// once as the fact it is; and a finding's name as LPTDLL_BACKEND gave it.
PortTarget announced(DriverContext &c, uint16_t base, PortTarget t);
std::unique_ptr<Port> mirrored(DriverContext &c, uint16_t base, std::unique_ptr<Port> real,
                               const std::function<std::string()> &device);
std::unique_ptr<Port> unreachable(DriverContext &c, uint16_t base, const PortTarget &t,
                                  const std::string &why);
std::unique_ptr<Port> notForChips(DriverContext &c, uint16_t base, const PortTarget &t,
                                  const char *backend);
std::string asNamed(const char *name, const PortView &view);

// The rows of the backends in their own folders.
Backend ppdevBackend();
Backend directBackend();
Backend gpioBackend();
Backend ftdiBackend();
Backend virtualBackend();

} // namespace lpt
