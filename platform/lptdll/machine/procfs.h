// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

// What Linux says of its parallel ports in procfs (/proc/sys/dev/parport),
// read in one place for the backends, the port map and the finder.

#include "devicesystem.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lpt {

// The first number of a base-addr file ("888\t1912" gives 888), if it is one.
std::optional<unsigned> parseBaseAddr(std::string_view text);

// The parportN whose base-addr file names this base address, if any.
std::optional<std::string> findParport(const std::string &procRoot, uint16_t base);

struct ParportInfo {
    std::string name;            // parport0
    std::vector<unsigned> bases; // from base-addr, the first is the base
    std::string modes;           // from modes, e.g. "PCSPP,TRISTATE,EPP"
};
// Every parallel port procfs lists, in the order of their numbers.
std::vector<ParportInfo> listParports(const std::string &procRoot);

// The devices registered on a port (lp, ppdev0, ...), as procfs lists them.
std::vector<std::string> registeredDevices(const std::string &procRoot, const std::string &parport);

} // namespace lpt
