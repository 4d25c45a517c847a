// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

#include "procfs.h"
#include "target.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lpt {

// LPTDLL_PORTS: the program's two addresses onto the machine's ports, e.g.
// "lpt1=/dev/parport1,lpt2=0xd010". Keys lpt1, lpt2, 0x378, 0x278 (or 888, 632);
// a value is a ppdev device, a base address, or GPIO lines.
struct PortMapping {
    uint16_t from = 0;
    std::string parport; // parportN, or empty when mapped by address
    uint16_t base = 0;
    std::optional<GpioMapping> gpio = std::nullopt;
    std::optional<FtdiMapping> ftdi = std::nullopt;
    std::string origin = "LPTDLL_PORTS"; // what mapped it, as the lines say: "mapped ... by ORIGIN"
};
using PortMap = std::vector<PortMapping>;

extern const char *const PortMapForm;

// A value as an error line shows it: at most its first 80 bytes, and every
// control character (or byte outside ASCII) as '?', so that nothing sent to a
// terminal can work on it.
std::string shownValue(const char *value);
// The same for any text, cut at `shown` bytes.
std::string shownText(const std::string &text, std::size_t shown);

// "gpio", "gpio:CHIP" or "gpio:CHIP:LINES" (LINES: twelve lines for D0..D7,
// C0..C3, numbers, ranges or the lines' names, joined by '/', e.g. 0-7/8-11
// or GPIO4/GPIO17/...); nothing, with why, where it is malformed.
std::optional<GpioMapping> parseGpioMapping(const std::string &value, std::string &why);

// "ftdi", "ftdi:serial=FT1Z2X3Y", "ftdi:1:7", "ftdi:232h", with ":B" for a
// chip's second channel; nothing, with why, where it is malformed.
std::optional<FtdiMapping> parseFtdiMapping(const std::string &value, std::string &why);

// Unset or empty gives an empty map; anything malformed nothing, with why.
std::optional<PortMap> parsePortMap(const char *value, std::string &why);
// One entry, "lpt1=gpio" (a key and a target); nothing, with why, where malformed.
std::optional<PortMapping> parsePortEntry(const std::string &entry, std::string &why);

// Where the program's address goes on this machine: where the map sends it,
// else the port at that address, else (automatic) the machine's first
// parallel port that is not at the other legacy address (for 0x278, the next
// one after lpt1's).
PortTarget resolvePort(uint16_t base, const PortMap &map, const std::string &procRoot,
                       bool automatic);

} // namespace lpt
