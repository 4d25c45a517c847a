// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

// The board's write cycle over the parallel port: one byte into one of the
// board's four registers, with a software-pulsed write strobe on D3.

#include <array>
#include <cstdint>

inline constexpr uint16_t Lpt1Base = 888; // 0x378
inline constexpr uint16_t Lpt2Base = 632; // 0x278

// Module state, zero at process start and alive until it ends.
extern uint16_t PortBase;   // data register; control register at PortBase + 2
extern uint8_t StrobeDelay; // milliseconds, each of the two waits of a cycle
extern std::array<uint8_t, 16> ControlPortTable;

// Entry n makes the control lines C0..C3 carry n through the port's inversion
// of bits 0, 1 and 3.
void BuildControlPortTable();

// One write cycle: five port writes, two reads and two waits of StrobeDelay.
void WriteBoardRegister(uint8_t Value, uint8_t Register);

// The configuration write that brings the board into service: 0x80 into register 3.
void ConfigureBoard();
