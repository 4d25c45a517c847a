// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

// The interface board's side of the parallel port, once for every part that
// speaks or reads it: the write cycle, the board model, the emulated parport
// and the tests' views. (The real-kernel test's decoder keeps a copy of its
// own on purpose: it checks these facts rather than shares them.)

#include "lptdll.h"

#include <cstdint>

namespace protocol {

// Data lines: D0-D1 choose the register, D2 selects the board for the whole
// cycle, D3 is the write strobe (high at rest; the board latches as it rises),
// D4-D7 carry the value's high nibble.
inline constexpr uint8_t RegisterLines = 0x03;
inline constexpr uint8_t AddressSelect = 0x04; // D2
inline constexpr uint8_t Strobe = 0x08;        // D3
inline constexpr uint8_t HighNibble = 0xF0;    // D4-D7

// Control lines C0-C3 carry the value's low nibble. The port's hardware
// inverts C0, C1 and C3 on the connector, so a program writes the nibble
// with those bits flipped for the lines to carry it as it is.
inline constexpr uint8_t LowNibble = 0x0F;
inline constexpr uint8_t ControlInversion = LPTDLL_CONTROL_INVERTED;

// The board's registers: its chip's ports A (segments) and B (position),
// and the chip's control register (not the port's), where a value with bit 7 set is the mode word
// that turns the ports into outputs.
enum : uint8_t { SegmentRegister = 0, PositionRegister = 1, ChipControlRegister = 3 };
inline constexpr uint8_t ModeFlag = 0x80;
inline constexpr uint8_t ModeWord = 0x80; // all three ports outputs, mode 0

} // namespace protocol
