// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

#include "port.h"

// The machine's GPIO chips through Linux's GPIO character device (uAPI v2,
// linux/gpio.h): which there are, which one a mapping names, and who holds
// its lines.

#include "devicesystem.h"
#include "portmap.h"
#include "reporter.h"

#include <string>
#include <vector>

namespace lpt {

struct GpioChip {
    std::string name;   // gpiochipN
    std::string device; // /dev/gpiochipN
    std::string label;  // the driver's label, "pinctrl-bcm2711"
    unsigned lines = 0;
    std::string shown() const; // "/dev/gpiochip0 ('viperboard gpio a', 16 lines)"
};

// Whether the chip is a Raspberry Pi's header, by its label.
bool isPiHeader(const GpioChip &chip);

// gpiochipN, as the nodes are named.
bool isChipName(const std::string &name);

// Each gpiochipN under devRoot, in the order of N: those this user can open
// with their label and lines, the others with why not (as `refusal`).
// A chip is listed once: a link to its node (Raspberry Pi OS's gpiochip4 on a
// Pi 5) is one of its `links`.
struct ChipEntry {
    GpioChip chip;
    std::string refusal; // empty where the chip could be asked
    std::vector<std::string> links = {};
};
std::vector<ChipEntry> listGpioChips(const MachinePaths &paths);

// A chip opened: its descriptor and what it is, or why it could not be.
struct OpenedChip {
    SystemFd fd;
    GpioChip chip;
    GpioMapping mapping; // the map's lines on this chip, each name found as its number
    Cause cause = Cause::Open;
    std::string what; // empty where it is open
};
OpenedChip openChip(const MachinePaths &paths, const std::string &name);
// The chip a mapping names: by its name, by its label, or (none named) the
// Raspberry Pi's header chip; and whether it has every line the mapping uses,
// a line given by name found by the chip's line info.
OpenedChip openMappedChip(const MachinePaths &paths, const GpioMapping &mapping);

// The consumer of each of the mapping's lines (GPIO_V2_GET_LINEINFO): empty
// where the line is free; "?" where the kernel would not say.
std::vector<std::string> lineHolders(DeviceSystem &system, int chipFd, const GpioMapping &mapping);
// "line 4 (D0) free, ..." for the finder; "line 4 (D0) and line 17 (D1) held
// by 'gpioset'" for the lines held.
std::string lineStatesText(const GpioMapping &mapping, const std::vector<std::string> &holders);
std::string heldLinesText(const GpioMapping &mapping, const std::vector<std::string> &holders);

// The machine's GPIO chips, a line each, for the finder, and the Raspberry
// Pi's header among them as a chip a map could keep.
std::string gpioChipListing(const MachinePaths &paths, HardwareNotes &notes);

} // namespace lpt
