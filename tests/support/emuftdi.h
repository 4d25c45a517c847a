// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

// FTDI chips emulated behind libftdi's calls, as libftdi1 1.5 and an FT232H
// answer them (libftdi's ftdi.h and ftdi.c; FTDI's AN108 for the MPSSE), each
// fact seen again through libftdi, libusb and Linux's USB stack by make
// test-kernel with a chip stand-in of ours:
// - ftdi_usb_open_bus_addr fails with -5 ("unable to claim usb device") where
//   another program holds the interface (Held at the seam), -3 ("usb device
//   not found") where the chip is gone (NotFound);
// - SET_BITS_LOW (0x80) and SET_BITS_HIGH (0x82) take a value and a direction
//   and set the 8 lines of xDBUS or xCBUS of the channel opened at once, one
//   command after another in a write; an input pin is pulled up;
// - a write to a chip unplugged fails: ftdi_write_data gives -1 ("usb bulk
//   write failed") where libusb_bulk_transfer fails, as it does once the
//   device is gone (-666 is only for a context never opened).

#include "ftdiport.h"
#include "linedecoder.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace emu {

// One channel's sixteen pins: xDBUS0-7 (bits 0-7) and xCBUS0-7 (bits 8-15),
// their levels and which are outputs; an input reads high, pulled up.
struct FtdiPins {
    uint16_t level = 0xFFFF;
    uint16_t output = 0;
};

struct Ftdi {
    bool held = false;             // another program has its interface
    bool present = true;           // plugged in
    std::map<char, FtdiPins> pins; // by channel, 'A', 'B'; inputs until set
    // What happened on the pins, in order: each change of what a pin
    // carries, with the set command it came in (the chip sets a command's
    // eight pins at once, which a board may see in any order).
    struct Change {
        long command;
        char channel;
        unsigned pin; // 0-7 xDBUS, 8-15 xCBUS
        bool level;
        bool driven;
    };
    std::vector<Change> changes;
    // The opened channel's xDBUS and xCBUS levels after each set command.
    std::vector<std::pair<uint8_t, uint8_t>> levels;
    int unknown = 0; // commands the chip would not know
    int opens = 0;
    char channel = 0; // the one last opened
    long commands = 0;
};

// A board on a channel's xDBUS0-7 (D0-D7) and xCBUS0-3 (C0-C3): the changes
// of those pins from change `from` on, for the decoder, and the pins as the
// chip holds them now.
std::vector<lines::Change> boardLines(const Ftdi &chip, char channel, std::size_t from = 0);
lines::State boardState(const Ftdi &chip, char channel);

class FtdiChips final : public lpt::FtdiSystem {
public:
    Ftdi &add(unsigned bus, unsigned device) { return m_chips[{bus, device}]; }
    bool builtIn() const override { return true; }
    lpt::FtdiOpened open(unsigned bus, unsigned device, char channel) override;
    int write(int handle, const uint8_t *data, int size) override;
    void close(int handle) override { m_handles.erase(handle); }
    int64_t monotonicNs() override { return now; }
    std::size_t openHandles() const { return m_handles.size(); }

    int64_t now = 1'000'000'000;

private:
    std::map<std::pair<unsigned, unsigned>, Ftdi> m_chips;
    std::map<int, std::pair<Ftdi *, char>> m_handles;
    int m_last = 0;
};

} // namespace emu
