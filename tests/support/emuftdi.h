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
//   and set the 8 lines of ADBUS or ACBUS at once, one command after another
//   in a write;
// - a write to a chip unplugged fails: ftdi_write_data gives -1 ("usb bulk
//   write failed") where libusb_bulk_transfer fails, as it does once the
//   device is gone (-666 is only for a context never opened).

#include "ftdiport.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace emu {

struct Ftdi {
    bool held = false;   // another program has its interface
    bool present = true; // plugged in
    // What happened on the lines, in order: ADBUS's and ACBUS's levels after
    // each set command.
    std::vector<std::pair<uint8_t, uint8_t>> levels;
    uint8_t adbus = 0xFF, acbus = 0xFF; // inputs pulled up until set
    int unknown = 0;                    // commands the chip would not know
    int opens = 0;
    char channel = 0;
};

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
    std::map<int, Ftdi *> m_handles;
    int m_last = 0;
};

} // namespace emu
