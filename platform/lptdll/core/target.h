// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

// What a program's port is reached as: one type for every kind of device.

#include "portlines.h"

#include <array>
#include <cstdint>
#include <string>
#include <variant>

namespace lpt {

// A port's twelve lines on a GPIO chip: LPTDLL_PORTS's "gpio[:CHIP[:LINES]]".
struct GpioMapping {
    // gpiochipN, or the chip's label; empty: the Raspberry Pi's header chip
    // (a label of PiHeaderChips).
    std::string chip;
    std::array<unsigned, GpioLineCount> lines{}; // the chip's line for D0..D7, C0..C3
    // A line given by its name ("GPIO17", as the chip names it): found in the
    // chip's line info as the chip is opened; its number above is then that.
    std::array<std::string, GpioLineCount> names{};
    bool piWiring = true; // lines are the Pi's default wiring
    std::string text;     // as LPTDLL_PORTS gave it
    bool operator==(const GpioMapping &) const = default;
};

// A port's twelve lines on an FTDI chip's MPSSE channel: LPTDLL_PORTS's
// "ftdi[:serial=SERIAL|:BUS:DEVICE|:MODEL][:A|:B]".
struct FtdiMapping {
    std::string serial;           // empty: any
    unsigned bus = 0, device = 0; // 0: any
    char channel = 'A';
    std::string text;       // as LPTDLL_PORTS gave it
    std::string model = {}; // "232h": the first chip of that model; empty: any
    bool operator==(const FtdiMapping &) const = default;
};

// The machine's parallel port a target names: parportN, or empty to look it
// up by the base address when it is opened.
struct ParallelPort {
    std::string parport;
    bool operator==(const ParallelPort &) const = default;
};

// What a program's port is reached as, worked out once (resolvePort): the
// machine's parallel port, a GPIO chip's twelve lines or an FTDI chip's; the
// base address it is at (a parallel port's); and how it came to be chosen.
struct PortTarget {
    uint16_t base = 0; // the port's real base address
    std::variant<ParallelPort, GpioMapping, FtdiMapping> device;
    std::string mapping;    // how it came to be chosen, said in every line; may be empty
    bool automatic = false; // chosen because the address has no port of its own

    // The parallel port's parportN; empty where it is to be looked up, or
    // the target is lines of a chip.
    const std::string &parport() const
    {
        static const std::string none;
        const ParallelPort *port = std::get_if<ParallelPort>(&device);
        return port ? port->parport : none;
    }
    const GpioMapping *gpio() const { return std::get_if<GpioMapping>(&device); }
    const FtdiMapping *ftdi() const { return std::get_if<FtdiMapping>(&device); }
    bool parallel() const { return std::holds_alternative<ParallelPort>(device); }
    // Whether there is a machine's port to try, rather than a virtual board.
    bool hardware() const { return !parallel() || !parport().empty() || !mapping.empty(); }
    // The device and how it was mapped, as the lines name them.
    std::string where(const std::string &deviceName) const
    {
        return (deviceName.empty() ? std::string("no device") : deviceName) +
               (mapping.empty() ? "" : ", " + mapping);
    }
};

} // namespace lpt
