// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

// A scratch tree standing in for /proc/sys/dev/parport, /dev and /proc.
#include "ppdev.h"
#include "scratchdir.h"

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
    }

    std::filesystem::path proc() const { return m_root.path() / "proc"; }
    std::filesystem::path dev() const { return m_root.path() / "dev"; }
    std::filesystem::path processes() const { return m_root.path() / "processes"; }
    std::filesystem::path usbmisc() const { return m_root.path() / "usbmisc"; }
    lpt::PpdevPaths paths(lpt::PpdevSystem *system = &lpt::PpdevSystem::real()) const
    {
        return {proc().string(), dev().string(), processes().string(), system, usbmisc().string()};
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
    ScratchDir m_root{"parport-tree"};
};
