// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

// Parallel ports emulated behind ppdev's system calls, as Linux 6.1 has them
// (linux-source-6.1: drivers/char/ppdev.c, drivers/parport/share.c,
// parport_pc.c), each fact seen again on that kernel by make test-kernel:
// - open gives ENXIO when ppdev has no port behind the node (chrdev_open finds
//   no driver for major 99), EACCES without permission, ENOENT without the node;
// - PPEXCL then PPCLAIM: the claim is refused with ENXIO while any other
//   device (lp, another ppdev user) is registered on the port, and the kernel
//   logs two lines for it (share.c parport_register_dev_model, ppdev.c
//   register_device), counted here; without PPEXCL, a claim of a port another
//   device holds sleeps until it is free (parport_claim_or_block);
// - the claim writes the control register twice, 0x0C from parport_pc's
//   init_state and restore_state, then with bit 4 (the interrupt enable)
//   0x1C; PPDATADIR (forward) writes it once more, bit 5 cleared;
// - PPWDATA drives the data latch; PPWCONTROL changes bits 0..3 and keeps the
//   others (parport_pc_write_control's frob), and the hardware inverts C0,
//   C1 and C3 on the lines; PPRCONTROL reads back bits 0..3;
// - after parport_pc has probed the port (its IEEE 1284 negotiation), the data
//   register holds 0x04: D2 high, D3 low;
// - PPRDATA reads the data lines;
// - a removed port gets dead operations: its ioctls succeed, writes vanish and
//   reads return 0.

#include "ppdev.h"
#include "protocol.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace emu {

struct Parport {
    bool node = true;                    // the device file exists
    bool ppdevBehind = true;             // ppdev serves it
    bool permitted = true;               // this user may open it
    bool removed = false;                // the hardware went away
    std::vector<std::string> registered; // other devices on the port
    static constexpr uint8_t ProbedData = 0x04;
    uint8_t data = ProbedData;
    uint8_t control = 0x0C; // the register as last written
    bool claimed = false;
    int opens = 0;
    int refusedClaims = 0; // each cost two lines of the kernel log
    // What reached the lines, as (register offset, byte written), after the
    // data register's ProbedData: the board model's input.
    std::vector<std::pair<unsigned, uint8_t>> lines;
    uint8_t controlLines() const
    {
        return static_cast<uint8_t>((control ^ protocol::ControlInversion) & protocol::LowNibble);
    }
};

class Parports final : public lpt::DeviceSystem {
public:
    // The port behind a device path.
    Parport &add(const std::string &device) { return m_ports[device]; }

    int open(const char *path, int flags) override;
    int ioctl(int fd, unsigned long request, void *argument) override;
    int close(int fd) override;
    int64_t monotonicNs() override { return now; }
    // Descriptors of ports opened and not closed yet.
    std::size_t openHandles() const { return m_handles.size(); }

    int64_t now = 1'000'000'000;

private:
    struct Handle {
        Parport *port;
        bool exclusive = false;
        bool claimed = false;
    };
    std::map<std::string, Parport> m_ports;
    std::map<int, Handle> m_handles;
};

} // namespace emu
