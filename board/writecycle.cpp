// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "writecycle.h"

#include "lptdll.h"
#include "protocol.h"
#include "sleep.h"

uint16_t PortBase;
uint8_t StrobeDelay;
std::array<uint8_t, 16> ControlPortTable;

using protocol::AddressSelect;
using protocol::Strobe;

void BuildControlPortTable()
{
    for (unsigned n = 0; n < ControlPortTable.size(); ++n)
        ControlPortTable[n] = static_cast<uint8_t>(n ^ protocol::ControlInversion);
}

void WriteBoardRegister(uint8_t Value, uint8_t Register)
{
    const uint16_t data = PortBase;
    const uint16_t control = PortBase + 2;
    const uint8_t address = (Register & protocol::RegisterLines) | AddressSelect | Strobe;

    Outport(data, address);
    Outport(data, (Value & protocol::HighNibble) | address);
    Outport(control, ControlPortTable[Value & protocol::LowNibble]);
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
