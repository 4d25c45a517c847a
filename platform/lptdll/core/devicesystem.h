// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

#include "seamhandle.h"

#include <cstdint>
#include <string>
#include <utility>

namespace lpt {

// The system calls the device backends (ppdev, gpio) make, in one place, so
// that a test can put an emulated port or chip behind them.
class DeviceSystem {
public:
    virtual ~DeviceSystem() = default;
    virtual int open(const char *path, int flags);
    virtual int ioctl(int fd, unsigned long request, void *argument);
    virtual int close(int fd);
    virtual int64_t monotonicNs();

    static DeviceSystem &real();
};

// A descriptor from a DeviceSystem, closed through it exactly once.
using SystemFd = SeamHandle<DeviceSystem>;

// Where the machine's facts are read, for every backend and the finder (a
// test points them at a tree of its own): Linux's list of parallel ports, the
// device nodes (ports, GPIO chips), the processes (to name a device's other
// user), sysfs's USB and PCI devices, and the system calls' seam.
#if defined(__x86_64__) || defined(__i386__)
inline constexpr bool OwnParallelPorts = true;
#else
inline constexpr bool OwnParallelPorts = false;
#endif

struct MachinePaths {
    std::string procRoot = "/proc/sys/dev/parport";
    std::string devRoot = "/dev";
    std::string processRoot = "/proc";
    DeviceSystem *system = &DeviceSystem::real();
    std::string usbmiscRoot = "/sys/class/usbmisc"; // where usblp lists its printers
    std::string pciRoot = "/sys/bus/pci/devices";
    std::string usbRoot = "/sys/bus/usb/devices";
    // Whether machines of this kind have parallel ports of their own, which
    // parport_pc finds without a card (x86's); elsewhere only a PCI card or a
    // USB cable gives one.
    bool ownPorts = OwnParallelPorts;
};

} // namespace lpt
