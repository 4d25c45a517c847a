// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

#include <cstdint>
#include <string>

namespace lpt {

// The system calls the ppdev backend makes, in one place, so that a test can
// put an emulated port behind them.
class PpdevSystem {
public:
    virtual ~PpdevSystem() = default;
    virtual int open(const char *path, int flags);
    virtual int ioctl(int fd, unsigned long request, void *argument);
    virtual int close(int fd);
    virtual int64_t monotonicNs();

    static PpdevSystem &real();
};

// Where Linux describes its parallel ports, where their character devices
// live, and where its processes are listed (to name a port's other user).
struct PpdevPaths {
    std::string procRoot = "/proc/sys/dev/parport";
    std::string devRoot = "/dev";
    std::string processRoot = "/proc";
    PpdevSystem *system = &PpdevSystem::real();
    std::string usbmiscRoot = "/sys/class/usbmisc"; // where usblp lists its printers
    std::string pciRoot = "/sys/bus/pci/devices";
    std::string usbRoot = "/sys/bus/usb/devices";
};

} // namespace lpt
