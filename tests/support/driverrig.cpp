// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "driverrig.h"

#include "display.h"
#include "lptdll.h"
#include "writecycle.h"

#include <chrono>
#include <thread>

namespace rig {

namespace {
// Set by useDriver. driver() dereferences it, so a driver must be set before the board routines
// make any port call.
lpt::Driver *g_driver = nullptr;
} // namespace

void useDriver(lpt::Driver *driver)
{
    g_driver = driver;
}

lpt::Driver &driver()
{
    return *g_driver;
}

vboard::BoardModel boardOn(const emu::Parport &port)
{
    vboard::BoardModel board;
    int64_t t = 0;
    // The data register first holds what the probe left, at time 0; each recorded line change then
    // gets the next time, from 1.
    board.portWrite(0, emu::Parport::ProbedData, t);
    for (const auto &[offset, value] : port.lines)
        board.portWrite(offset, value, ++t);
    return board;
}

const RegisterWrite ProbeLeftovers{3, 0x07};

const std::vector<RegisterWrite> ConfigureAndPassOf1234{
    {3, 0x80}, {1, 0},    {0, 0x06}, {0, 0}, {1, 1},    {0, 0x5B}, {0, 0},
    {1, 2},    {0, 0x4F}, {0, 0},    {1, 3}, {0, 0x66}, {0, 0},
};

const std::vector<RegisterWrite> FreshPortSees1234 = [] {
    auto writes = ConfigureAndPassOf1234;
    // The probe's leftover latch comes first, ahead of the configuration and the pass.
    writes.insert(writes.begin(), ProbeLeftovers);
    return writes;
}();

const RegisterWrite TakenLatch{3, 0x00};

std::vector<RegisterWrite> writesOf(const std::vector<lines::Latch> &latches)
{
    std::vector<RegisterWrite> writes;
    for (const lines::Latch &l : latches)
        writes.push_back({static_cast<uint8_t>(l.reg), l.value, 0});
    return writes;
}

std::size_t takenLeading(const std::vector<RegisterWrite> &writes)
{
    std::size_t n = 0;
    // Counts only the consecutive TakenLatch writes at the front and stops at the first other
    // write; an empty list gives 0.
    while (n < writes.size() && writes[n] == TakenLatch)
        ++n;
    return n;
}

std::unique_ptr<vboard::BoardServer> keepingBoard(const std::string &directory,
                                                  lines::Reading reading)
{
    // Built for lpt1 at 0x378, its conventional base.
    auto board = std::make_unique<vboard::BoardServer>(0x378, directory);
    board->setD2Reading(reading == lines::Reading::Select ? vboard::D2Reading::Select
                                                          : vboard::D2Reading::Ignored);
    std::string why;
    // If the board cannot listen, the reason in `why` is dropped and null is returned, so callers
    // must check for a board.
    if (!board->listen(why))
        return nullptr;
    // Writes are kept before the board starts, so takeWritesUntil can collect them.
    board->keepWrites(true);
    board->start();
    return board;
}

std::vector<RegisterWrite> takeWritesUntil(vboard::BoardServer &board, std::size_t count)
{
    std::vector<RegisterWrite> writes;
    // At most 1000 rounds, with a 10 ms sleep after each round that falls short, which is about
    // ten seconds. A single take can overshoot `count`, and a timeout returns fewer writes.
    for (int i = 0; i < 1000 && writes.size() < count; ++i) {
        for (const RegisterWrite &w : board.takeWrites())
            writes.push_back(w);
        if (writes.size() < count)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return writes;
}

void configureAndShow1234(uint16_t base)
{
    // This follows the programs' start-up order: port and delay, then the tables, then the
    // configuration. SegmentTable must be built before the four patterns for 1, 2, 3 and 4 are
    // taken from it.
    PortBase = base;
    StrobeDelay = 1;
    BuildControlPortTable();
    BuildSegmentTable();
    ConfigureBoard();
    DigitPatterns = {SegmentTable[1], SegmentTable[2], SegmentTable[3], SegmentTable[4]};
    RefreshDisplay();
}

} // namespace rig

// The board routines' C-linkage port calls go to whichever driver useDriver set last.
extern "C" void Outport(uint16_t port, uint8_t value)
{
    rig::driver().write(port, value);
}
extern "C" uint8_t Inport(uint16_t port)
{
    return rig::driver().read(port);
}
extern "C" int LptReachedAnew(uint16_t port)
{
    return rig::driver().reachedAnew(port) ? 1 : 0;
}
extern "C" int LptUnreachable(uint16_t port)
{
    return rig::driver().unreachable(port) ? 1 : 0;
}
// Does nothing, so the routines' strobe delays cost the tests no time.
void Sleep(uint32_t) {}
