// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

// The driver's settings, for every program that loads it: where lpt1 and
// lpt2 go, the backend and the mirror, from the settings files and the
// environment. The files, in order, each later one overriding what an
// earlier one set:
//   the system's, SYSCONFDIR/7segment/ports.conf (/etc/7segment/ports.conf),
//   the user's, $XDG_CONFIG_HOME/7segment/ports.conf (~/.config/...),
// then LPTDLL_PORTS (by port), LPTDLL_BACKEND and LPTDLL_MIRROR over both.
// A file's line is "KEY = VALUE": lpt1, lpt2, 0x378 or 0x278 with a target as
// LPTDLL_PORTS takes it, "backend" with a backend's name, or "mirror" with
// "virtual" or "none"; '#' begins a comment line. A line that will not do is
// said with its file and line, and left out.

#include "portmap.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lpt {

struct Settings {
    PortMap map;         // each mapping with what mapped it (a file, or LPTDLL_PORTS)
    std::string backend; // a backend's name, empty for auto
    std::string backendOrigin;
    bool mirror = false;
    // The lines of the files that will not do: "lptdll: FILE:LINE: ...".
    std::vector<std::string> notes;
};

// Where the settings come from: the files, and the environment's values (null
// where unset).
struct SettingsSources {
    std::vector<std::string> files;
    const char *ports = nullptr;
    const char *backend = nullptr;
    const char *mirror = nullptr;
};

// The files as this process finds them: the system's, then the user's.
std::vector<std::string> settingsFiles();
// The user's, where it can be found.
std::optional<std::string> userSettingsFile();

// Keeps `port` mapped to `target` in `file`: its line replaced (every other
// line as it was), else added; the folder made where missing, and the file
// replaced whole, so that a reader never sees half of it. Nothing where it is
// kept, else why not.
std::optional<std::string> keepMapping(const std::string &file, uint16_t port,
                                       const std::string &target);

// The settings, files first, the environment over them. A malformed file line
// is a note; a malformed LPTDLL_PORTS or unknown LPTDLL_BACKEND or
// LPTDLL_MIRROR is nothing, with why (the program is not to start).
std::optional<Settings> readSettings(const SettingsSources &sources, std::string &why);

} // namespace lpt
