#pragma once

// Parallel ports emulated behind ppdev's system calls, as Linux 6.1 has them
// (drivers/char/ppdev.c, drivers/parport/share.c, parport_pc.c):
// - open gives ENXIO when ppdev has no port behind the node, EACCES without
//   permission, ENOENT without the node;
// - PPEXCL then PPCLAIM: the claim is refused with ENXIO while any other
//   device (lp, another ppdev user) is registered on the port;
// - the claim restores the port's initial state, control 0x0C;
// - PPWDATA drives the data latch; PPWCONTROL keeps bits 0..3 in a soft copy,
//   and the hardware inverts C0, C1 and C3 on the lines;
// - PPRDATA reads the data lines;
// - a removed port gets dead operations: its ioctls succeed, writes vanish and
//   reads return 0.

#include "ppdev.h"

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
    uint8_t data = 0;
    uint8_t control = 0; // soft copy of bits 0..3, as written
    bool claimed = false;
    int opens = 0;
    // What reached the lines, as (register offset, byte written): the board model's input.
    std::vector<std::pair<unsigned, uint8_t>> lines;
    uint8_t controlLines() const { return static_cast<uint8_t>((control ^ 0x0B) & 0x0F); }
};

class Parports final : public lpt::PpdevSystem {
public:
    // The port behind a device path.
    Parport &add(const std::string &device) { return m_ports[device]; }

    int open(const char *path, int flags) override;
    int ioctl(int fd, unsigned long request, void *argument) override;
    int close(int fd) override;
    int64_t monotonicNs() override { return now; }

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
