// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

// What a boot of the kernel test left: the guest's console (each scenario's
// lines, the kernel's lines, its exit status, a USB stand-in's line changes)
// and QEMU's trace of every port register write, kept apart by scenario and
// decoded as the board latches them, by the tests' one decoder, on both
// readings of D2.

#include "linedecoder.h"

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace kernelrun {

// A register write to a parallel port.
struct PortWrite {
    double seconds;
    unsigned offset;
    uint8_t value;
};

// One register write of the board, as its latch takes it (lines::decode): on
// D3's rise (with D2 high, where D2 is its select), the register from D0 and
// D1, the value's high nibble from D4..D7 and its low nibble from C0..C3 as
// they are on the lines (the port inverts C0, C1 and C3 of what is written).
struct Latched {
    unsigned reg;
    uint8_t value;
    double strobeLowSeconds;
    // On a USB device: the strobe rose while a line of the wiring was
    // undriven, so the board could have latched anything.
    bool blind = false;
    double seconds = 0; // when (the guest's clock on a USB device, QEMU's on a port)
    bool operator==(const Latched &o) const { return reg == o.reg && value == o.value; }
};

std::ostream &operator<<(std::ostream &out, const Latched &l);

// The port of a scenario on a USB device ("usb" where the console
// names a port's address).
inline constexpr unsigned GpioPort = 0;

// A USB device's line (chip a or b of the viperboard; d and c for an FTDI
// chip's ADBUS and ACBUS, e and f for BDBUS and BCBUS, ...) and the level it
// went to: 0, 1, or -1 for undriven; in the stand-in's request or command
// `group` (0 for a power-up or a cable pulled, or a log without groups).
struct LineChange {
    double seconds;
    char chip;
    unsigned line;
    int level;
    long group = 0;
};

struct Scenario {
    unsigned port = 0;
    std::vector<LineChange> lines; // on a USB device, every change, wired or not
    // On a USB device: each rise of the strobe while a line of the wiring
    // was undriven, selected or not (a board's inputs may float high).
    std::vector<double> blindRises;
    // Each rise of the strobe in one request, command or register write with
    // other lines of the wiring, so that a board could latch them old or new.
    std::vector<double> races;
    std::vector<std::string> said;   // the programs' output
    std::vector<std::string> kernel; // the kernel log meanwhile
    int status = -1;
    std::vector<PortWrite> writes;          // on a parallel port, after its marker
    std::vector<Latched> latched;           // by a board that reads D2 as its select
    std::vector<Latched> latchedIgnoringD2; // by one that latches on every strobe rise
    const std::vector<Latched> &latchedOn(lines::Reading reading) const
    {
        return reading == lines::Reading::Select ? latched : latchedIgnoringD2;
    }
};

struct Boot {
    std::vector<std::string> order;
    std::map<std::string, Scenario> scenarios;
    bool done = false;
};

// The folder scripts/kernel-test left its results in (SEVENSEG_KERNEL_RESULTS),
// empty when it has not run.
std::string resultsDir();

// One boot's results, "legacy", "pci" or "usb".
Boot readBoot(const std::string &name);

} // namespace kernelrun
