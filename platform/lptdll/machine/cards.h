// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

// Parallel-port hardware the kernel lists as no port of its own, or lists only
// once a driver is bound, read from sysfs: what each is and what to do.

#include "devicesystem.h"

#include <string>
#include <vector>

namespace lpt {

// USB printer adapters (the kernel's usblp, /dev/usb/lpN): they speak only the
// printer protocol and cannot set the data lines one by one, so no program
// can drive the board through them. Their devices, in order.
std::vector<std::string> usbPrinterAdapters(const MachinePaths &paths);
// What is said of them, where there are any: what they are and what works.
std::string usbPrinterAdvice(const std::vector<std::string> &adapters);

// PCI and PCIe parallel cards (class 0x0701) that no driver has taken, so the
// kernel lists no port for them: one line each, with the way to bind
// parport_pc to the card.
std::vector<std::string> unboundPciCards(const MachinePaths &paths);

// USB parallel cables with a USS720 chip: with the kernel's uss720 bound they
// are real parallel ports (listed with the others, at address 0), which ppdev
// drives, a USB transfer for each write; without it, the module to load. One
// line each.
std::vector<std::string> uss720Cables(const MachinePaths &paths);

// FTDI's USB chips (vendor 0403) as sysfs lists them, known by product and
// release: which can drive the board (a channel whose MPSSE sets its low byte
// and its high byte, 8 lines each, in one command: D0-D7 on the low byte,
// C0-C3 on the high byte's first four) and which cannot (an FT232R or FT-X
// has 8 bit-bang lines, an FT4232H's MPSSE channels 8 lines each).
struct FtdiChip {
    std::string name;     // sysfs's, "1-2"
    long product = 0;     // 0x6014, or -1 where the device does not say
    std::string model;    // "FT232H"
    std::string channels; // those with the board's twelve lines, "A", "AB", or "" for none
    bool known = true;    // a chip of the table; an unknown one is left alone
    std::string lacks;    // why it cannot drive the board (or is unknown), where it has no channel
    std::string mapName;  // its model in a map, "232h", where it can drive the board
    std::string serial;   // may be empty
    unsigned bus = 0, device = 0;
    std::string node;              // its usbfs node, /dev/bus/usb/001/002
    std::vector<std::string> ttys; // its interfaces the kernel's ftdi_sio holds, as ttyUSBn
    std::string ttyChannels;       // the channel of each of them, 'A' for interface 0
    // Those of one channel, the ones libftdi lets go as it opens that channel.
    std::vector<std::string> ttysOf(char channel) const;
};
std::vector<FtdiChip> ftdiChips(const MachinePaths &paths);
// The products of the chips that can drive the board (of some release), as
// the package's udev rule names them: 0x6010, 0x6014.
std::vector<long> ftdiBoardProducts();
// The models a map may name ("ftdi:232h" for an FT232H), those that can
// drive the board.
struct FtdiMapModel {
    std::string mapName; // "232h"
    std::string model;   // "FT232H"
};
std::vector<FtdiMapModel> ftdiMapModels();

} // namespace lpt
