// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

// A scratch tree standing in for /proc/sys/dev/parport, /dev and /proc.
#include "ppdev.h"
#include "scratchdir.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

class ParportTree {
public:
    ParportTree()
    {
        std::filesystem::create_directories(proc());
        std::filesystem::create_directories(dev());
        std::filesystem::create_directories(processes());
        std::filesystem::create_directories(usbmisc());
        std::filesystem::create_directories(pci());
        std::filesystem::create_directories(usb());
    }

    std::filesystem::path proc() const { return m_root.path() / "proc"; }
    std::filesystem::path dev() const { return m_root.path() / "dev"; }
    std::filesystem::path processes() const { return m_root.path() / "processes"; }
    std::filesystem::path usbmisc() const { return m_root.path() / "usbmisc"; }
    std::filesystem::path pci() const { return m_root.path() / "pci"; }
    std::filesystem::path usb() const { return m_root.path() / "usb"; }
    lpt::MachinePaths paths(lpt::DeviceSystem *system = &lpt::DeviceSystem::real()) const
    {
        // A machine with ports of its own, whatever the tests run on.
        return {proc().string(),    dev().string(), processes().string(), system,
                usbmisc().string(), pci().string(), usb().string(),       true};
    }
    // A USB printer as sysfs lists it under usbmisc, bound to `driver`.
    void addUsbPrinter(const std::string &name, const std::string &driver = "usblp")
    {
        const auto interface = m_root.path() / "usb-interface" / name;
        std::filesystem::create_directories(interface);
        std::filesystem::create_directories(m_root.path() / "drivers" / driver);
        std::filesystem::create_symlink(m_root.path() / "drivers" / driver, interface / "driver");
        std::filesystem::create_directories(usbmisc() / name);
        std::filesystem::create_symlink(interface, usbmisc() / name / "device");
    }
    std::string device(const std::string &name) const { return (dev() / name).string(); }

    // A PCI function as sysfs lists it ("0x070100" for a parallel port), bound
    // to `driver` unless that is empty.
    void addPciDevice(const std::string &slot, const std::string &pciClass,
                      const std::string &vendor, const std::string &product,
                      const std::string &driver = {})
    {
        const auto dir = pci() / slot;
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "class") << pciClass << "\n";
        std::ofstream(dir / "vendor") << vendor << "\n";
        std::ofstream(dir / "device") << product << "\n";
        if (!driver.empty())
            bindTo(dir, driver);
    }
    // A USB device ("1-2") with one interface ("1-2:1.0"), bound to `driver` unless empty.
    void addUsbDevice(const std::string &name, const std::string &vendor,
                      const std::string &product, const std::string &driver = {},
                      const std::string &release = {})
    {
        const auto dir = usb() / name;
        std::filesystem::create_directories(dir / (name + ":1.0"));
        std::ofstream(dir / "idVendor") << vendor << "\n";
        std::ofstream(dir / "idProduct") << product << "\n";
        if (!release.empty())
            std::ofstream(dir / "bcdDevice") << release << "\n";
        if (!driver.empty())
            bindTo(dir / (name + ":1.0"), driver);
    }

    // An FTDI chip as sysfs lists it, an interface for each of its channels
    // (bound to `driver` unless that is empty; ftdi_sio's gives the channel
    // the tty ttyUSB<firstTty + channel>), and its usbfs node, whose path it
    // gives.
    std::string addFtdiChip(const std::string &name, const std::string &product, unsigned bus,
                            unsigned device, const std::string &serial,
                            const std::string &driver = {}, const std::string &release = {},
                            unsigned channels = 1, unsigned firstTty = 0)
    {
        addUsbDevice(name, "0403", product, {}, release);
        const auto dir = usb() / name;
        std::ofstream(dir / "busnum") << bus << "\n";
        std::ofstream(dir / "devnum") << device << "\n";
        if (!serial.empty())
            std::ofstream(dir / "serial") << serial << "\n";
        for (unsigned c = 0; c < channels; ++c) {
            const auto interface = dir / (name + ":1." + std::to_string(c));
            std::filesystem::create_directories(interface);
            if (driver.empty())
                continue;
            bindTo(interface, driver);
            if (driver == "ftdi_sio")
                std::filesystem::create_directories(interface /
                                                    ("ttyUSB" + std::to_string(firstTty + c)));
        }
        char node[32];
        std::snprintf(node, sizeof node, "bus/usb/%03u/%03u", bus, device);
        std::filesystem::create_directories((dev() / node).parent_path());
        std::ofstream made(dev() / node);
        return (dev() / node).string();
    }

    // A port as procfs lists it, with the devices registered on it. baseAddr as
    // Linux writes it: "888\t0" where the port has no second address (QEMU's,
    // a bare SPP), "888\t1912" with an ECP's.
    void addParport(const std::string &name, const std::string &baseAddr,
                    const std::vector<std::string> &registered = {},
                    const std::string &modes = "PCSPP,TRISTATE")
    {
        std::filesystem::create_directories(proc() / name / "devices");
        std::ofstream(proc() / name / "base-addr") << baseAddr;
        std::ofstream(proc() / name / "modes") << modes << "\n";
        setRegistered(name, registered);
    }
    void setRegistered(const std::string &name, const std::vector<std::string> &registered)
    {
        const auto devices = proc() / name / "devices";
        std::filesystem::remove_all(devices);
        std::filesystem::create_directories(devices);
        // procfs.c: active is a file naming the device that holds the port.
        std::ofstream(devices / "active") << "none\n";
        for (const std::string &d : registered)
            std::filesystem::create_directories(devices / d);
    }
    // A process with the device open, as /proc shows it.
    void addProcess(int pid, const std::string &comm, const std::string &device)
    {
        const auto dir = processes() / std::to_string(pid);
        std::filesystem::create_directories(dir / "fd");
        std::ofstream(dir / "comm") << comm << "\n";
        std::filesystem::create_symlink(device, dir / "fd" / "3");
    }

private:
    void bindTo(const std::filesystem::path &device, const std::string &driver)
    {
        std::filesystem::create_directories(m_root.path() / "drivers" / driver);
        std::filesystem::create_symlink(m_root.path() / "drivers" / driver, device / "driver");
    }

    ScratchDir m_root{"parport-tree"};
};
