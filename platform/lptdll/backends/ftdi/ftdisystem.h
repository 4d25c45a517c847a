// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

// libftdi behind one seam: the FTDI backend's calls, and a handle that owns
// an opened chip.

#include "seamhandle.h"

#include <cstdint>
#include <string>
#include <utility>

namespace lpt {

// What opening a chip through libftdi came to, in the driver's terms:
// libftdi's negative codes stop at its seam.
enum class FtdiOutcome {
    Opened,
    NotFound, // no such device on the bus (unplugged meanwhile)
    Held,     // another program or driver has claimed its interface
    Refused,  // the device may not be opened
    Failed,   // anything else, said in the text
};
struct FtdiOpened {
    FtdiOutcome outcome = FtdiOutcome::Failed;
    int handle = -1; // where opened
    std::string why; // libftdi's text, where not
};

// libftdi's calls, in one place, so that a test can put an emulated chip
// behind them. The real one exists where the library was built with libftdi1.
class FtdiSystem {
public:
    virtual ~FtdiSystem() = default;
    // Whether this build can reach FTDI chips at all.
    virtual bool builtIn() const;
    // ftdi_usb_open_bus_addr on `channel` ('A'..'D') of the chip at bus:device,
    // then the MPSSE on (ftdi_set_bitmode), latency 1, buffers flushed.
    virtual FtdiOpened open(unsigned bus, unsigned device, char channel);
    // ftdi_write_data: bytes moved, or a negative code (-1 where the bulk
    // transfer failed, as on a chip unplugged).
    virtual int write(int handle, const uint8_t *data, int size);
    virtual void close(int handle);
    virtual int64_t monotonicNs();

    static FtdiSystem &real();
};

// An opened chip's handle, closed through its system exactly once.
using FtdiHandle = SeamHandle<FtdiSystem>;

} // namespace lpt
