// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

// The twelve output lines of a PC parallel port, as a backend that drives
// lines itself (GPIO lines, an FTDI chip's pins) carries them: D0-D7 (the
// data register's bits) and C0-C3 (the control register's bits 0 to 3, C0, C1
// and C3 inverted on the connector as the port's hardware inverts them), with
// where each is on the DB-25 connector and on the Raspberry Pi's 40-pin header
// in the default wiring.

#include "lptdll.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace lpt {

struct PortLine {
    const char *signal; // D0..D7, C0..C3
    const char *db25;   // the connector's pin and its name there
    unsigned piLine;    // the Raspberry Pi's GPIO (BCM) number in the default wiring
    unsigned piPin;     // that line's pin on the 40-pin header
};

inline constexpr std::size_t GpioLineCount = 12;
inline constexpr std::size_t DataLines = 8; // D0-D7 first, then C0-C3

// The lines a board may select itself by (D2) and latches on the rise of
// (D3): how the lines are taken safely whatever D2 means is lineport.h's.
inline constexpr std::size_t SelectSignal = 2, StrobeSignal = 3;

// Odd header pins 7 to 37 for the data, clear of I2C, SPI0 and the UART (not
// of SPI1, I2S or 1-Wire: docs/hardware.md); a
// ground at pin 39 (and 6, 9, 14, 20, 25, 30, 34).
inline constexpr std::array<PortLine, GpioLineCount> PortLines{{
    {"D0", "2", 4, 7},
    {"D1", "3", 17, 11},
    {"D2", "4", 27, 13},
    {"D3", "5", 22, 15},
    {"D4", "6", 5, 29},
    {"D5", "7", 6, 31},
    {"D6", "8", 13, 33},
    {"D7", "9", 19, 35},
    {"C0", "1 (/Strobe)", 26, 37},
    {"C1", "14 (/AutoFeed)", 23, 16},
    {"C2", "16 (/Init)", 24, 18},
    {"C3", "17 (/SelectIn)", 25, 22},
}};

// The labels Linux gives the chip behind the Pi's header (Pi 1 to 3, Pi 4,
// Pi 5), where the default wiring applies.
inline constexpr std::array<std::string_view, 3> PiHeaderChips{"pinctrl-bcm2835", "pinctrl-bcm2711",
                                                               "pinctrl-rp1"};

// The level of each of the twelve lines (bit i for PortLines[i]) that carries
// a data and a control register's values, and back.
inline constexpr uint16_t lineLevels(uint8_t data, uint8_t control)
{
    return static_cast<uint16_t>(data | (((control ^ LPTDLL_CONTROL_INVERTED) & 0x0F) << 8));
}
inline constexpr uint8_t dataOf(uint16_t levels)
{
    return static_cast<uint8_t>(levels & 0xFF);
}
inline constexpr uint8_t controlOf(uint16_t levels)
{
    return static_cast<uint8_t>(((levels >> 8) & 0x0F) ^ LPTDLL_CONTROL_INVERTED);
}

} // namespace lpt
