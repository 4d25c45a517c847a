// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "display.h"

#include "writecycle.h"

#include "lptdll.h"

std::array<uint8_t, 10> SegmentTable;
std::array<uint8_t, 4> DigitPatterns;

namespace {
enum : uint8_t { SegmentRegister = 0, PositionRegister = 1 };
} // namespace

void BuildSegmentTable()
{
    SegmentTable = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
}

void RefreshDisplay()
{
    // A board whose port came back missed its configuration with the rest.
    if (LptReachedAnew(PortBase))
        ConfigureBoard();
    for (std::size_t position = 0; position < DigitPatterns.size(); ++position) {
        WriteBoardRegister(static_cast<uint8_t>(position), PositionRegister);
        WriteBoardRegister(DigitPatterns[position], SegmentRegister);
        WriteBoardRegister(0, SegmentRegister);
    }
}
