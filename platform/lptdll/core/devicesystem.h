// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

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
class SystemFd {
public:
    SystemFd() = default;
    SystemFd(DeviceSystem &system, int fd)
        : m_system(&system)
        , m_fd(fd)
    {}
    SystemFd(const SystemFd &) = delete;
    SystemFd &operator=(const SystemFd &) = delete;
    SystemFd(SystemFd &&other) noexcept
        : m_system(other.m_system)
        , m_fd(std::exchange(other.m_fd, -1))
    {}
    SystemFd &operator=(SystemFd &&other) noexcept
    {
        if (this != &other) {
            reset();
            m_system = other.m_system;
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    ~SystemFd() { reset(); }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void reset()
    {
        if (m_fd >= 0)
            m_system->close(m_fd);
        m_fd = -1;
    }

private:
    DeviceSystem *m_system = nullptr;
    int m_fd = -1;
};

// Where the machine's facts are read, for every backend and the finder (a
// test points them at a tree of its own): Linux's list of parallel ports, the
// device nodes (ports, GPIO chips), the processes (to name a device's other
// user), sysfs's USB and PCI devices, and the system calls' seam.
struct MachinePaths {
    std::string procRoot = "/proc/sys/dev/parport";
    std::string devRoot = "/dev";
    std::string processRoot = "/proc";
    DeviceSystem *system = &DeviceSystem::real();
    std::string usbmiscRoot = "/sys/class/usbmisc"; // where usblp lists its printers
    std::string pciRoot = "/sys/bus/pci/devices";
    std::string usbRoot = "/sys/bus/usb/devices";
};

} // namespace lpt
