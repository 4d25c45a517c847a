// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

// The real driver under the board routines, on emulated parports: what the
// board on the lines of each port would decode. The board routines reach the
// driver under test through the Outport, Inport and LptReachedAnew of
// driverrig.cpp.
#include "boardmodel.h"
#include "boardserver.h"
#include "driver.h"
#include "emuparport.h"
#include "linedecoder.h"
#include "parporttree.h"

#include <memory>
#include <string>
#include <vector>

namespace rig {

using vboard::RegisterWrite;

struct Told {
    std::vector<std::string> lines;
    lpt::Reporter reporter{[this](const std::string &line) { lines.push_back(line); }};
};

// The board on the port's lines, from the data register parport_pc's probe left.
vboard::BoardModel boardOn(const emu::Parport &port);

// The probe leaves D3 low, so the program's first write raises the strobe, and
// the board latches register 3 from the claim's control lines (0x0C through
// the inversion). A bit-set command of the chip, made harmless by the mode
// word that follows.
extern const RegisterWrite ProbeLeftovers;
extern const std::vector<RegisterWrite> ConfigureAndPassOf1234;
// What a port fresh from parport_pc's probe latches from configureAndShow1234.
extern const std::vector<RegisterWrite> FreshPortSees1234;

// What a board that ignores D2 latches from a take of a line backend's lines,
// before the configuration: register 3 with 0, a bit set/reset command of its
// chip, made harmless by the mode word that follows.
extern const RegisterWrite TakenLatch;
// The decoder's latches as the board's register writes.
std::vector<RegisterWrite> writesOf(const std::vector<lines::Latch> &latches);
// How many writes lead `writes` that are a take's: none on a board that reads
// D2 as a select; one or two TakenLatch on one that ignores it (a driver that
// makes the strobe an output at an old latch raises it once more, with every
// line at the take's levels).
std::size_t takenLeading(const std::vector<RegisterWrite> &writes);

// A board for lpt1 listening in `directory` and keeping its writes, reading
// D2 as the decoder's `reading` does; and the writes it latched, as it takes
// them in, until there are `count` (or ten seconds have passed).
std::unique_ptr<vboard::BoardServer> keepingBoard(const std::string &directory,
                                                  lines::Reading reading);
std::vector<RegisterWrite> takeWritesUntil(vboard::BoardServer &board, std::size_t count);

// As the programs start: the configuration write, then one pass of 1234.
void configureAndShow1234(uint16_t base);

// Where the board routines' port calls go.
void useDriver(lpt::Driver *driver);
lpt::Driver &driver();

struct Rig {
    ParportTree tree;
    emu::Parports system;
    Told told;
    std::unique_ptr<lpt::Driver> driver;

    void start(const char *backend, lpt::PortMap map = {}, bool mirror = false)
    {
        driver = std::make_unique<lpt::Driver>(
            lpt::backendNamed(backend), lpt::DriverContext{tree.paths(&system), told.reporter,
                                                           boards(), std::move(map), mirror});
        useDriver(driver.get());
    }
    std::string boards() const { return tree.device("boards"); }
};

} // namespace rig
