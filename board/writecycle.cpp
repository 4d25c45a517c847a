// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "writecycle.h"

#include "lptdll.h"
#include "sleep.h"

uint16_t PortBase;
uint8_t StrobeDelay;
std::array<uint8_t, 16> ControlPortTable;

namespace {
constexpr uint8_t AddressSelect = 0x04; // D2: set throughout a cycle
constexpr uint8_t Strobe = 0x08;        // D3: 1 at rest, 0 while the strobe is low
} // namespace

void BuildControlPortTable()
{
    for (unsigned n = 0; n < ControlPortTable.size(); ++n)
        ControlPortTable[n] = static_cast<uint8_t>(n ^ 0x0B);
}

void WriteBoardRegister(uint8_t Value, uint8_t Register)
{
    const uint16_t data = PortBase;
    const uint16_t control = PortBase + 2;
    const uint8_t address = (Register & 0x03) | AddressSelect | Strobe;

    Outport(data, address);
    Outport(data, (Value & 0xF0) | address);
    Outport(control, ControlPortTable[Value & 0x0F]);
    // The edges are made from what the port reads back, so a line the hardware
    // holds is not overwritten by a copy of ours.
    Outport(data, Inport(data) & ~Strobe & 0xFF);
    Sleep(StrobeDelay);
    Outport(data, Inport(data) | Strobe);
    Sleep(StrobeDelay);
}

void ConfigureBoard()
{
    WriteBoardRegister(128, 3);
}
