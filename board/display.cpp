// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "display.h"

#include "writecycle.h"

#include "lptdll.h"
#include "protocol.h"

#include <utility>

std::array<uint8_t, 10> SegmentTable;
std::array<uint8_t, 4> DigitPatterns;
bool (*PassShouldEnd)() = nullptr;

using protocol::PositionRegister;
using protocol::SegmentRegister;

void BuildSegmentTable()
{
    SegmentTable = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
}

void RefreshDisplay()
{
    // Each position: select it, light its pattern, then dark.
    constexpr std::size_t CyclesPerPosition = 3;
    const std::size_t cycles = DigitPatterns.size() * CyclesPerPosition;
    bool startedOver = false;
    for (std::size_t cycle = 0; cycle < cycles; ++cycle) {
        // A board whose port came back missed its configuration with the rest:
        // it gets it before anything else, at whichever cycle that is, and the
        // pass starts over (once), so that it sees whole passes after it.
        if (LptReachedAnew(PortBase)) {
            ConfigureBoard();
            if (!std::exchange(startedOver, true))
                cycle = 0;
        }
        const std::size_t position = cycle / CyclesPerPosition;
        switch (cycle % CyclesPerPosition) {
        case 0:
            WriteBoardRegister(static_cast<uint8_t>(position), PositionRegister);
            break;
        case 1:
            WriteBoardRegister(DigitPatterns[position], SegmentRegister);
            break;
        default:
            WriteBoardRegister(0, SegmentRegister);
            break;
        }
        if (PassShouldEnd && cycle + 1 < cycles && PassShouldEnd()) {
            if (cycle % CyclesPerPosition == 1)
                WriteBoardRegister(0, SegmentRegister);
            return;
        }
    }
}
