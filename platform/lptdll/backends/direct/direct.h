// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

#include "deviceport.h"
#include "portmap.h"

#include <optional>
#include <string>

namespace lpt {

// The system calls of direct port I/O, in one place, so that tests can stand
// in for the kernel (as DeviceSystem does for ppdev). Without x86 port I/O,
// ioperm fails with ENOSYS and no byte goes anywhere.
class DirectSystem {
public:
    virtual ~DirectSystem() = default;
    // ioperm(2): 0, or -1 with errno.
    virtual int ioperm(unsigned long from, unsigned long count, int on);
    virtual void outb(uint8_t value, uint16_t address);
    virtual uint8_t inb(uint16_t address);
    // What /proc/self/status says, for the capabilities behind a refusal.
    virtual std::string status();
    virtual bool root();
    virtual int64_t monotonicNs();
    static DirectSystem &real();
};

// Raw x86 port I/O, granted by ioperm for exactly the port's three registers
// (at the machine's base the address maps to) at its first access: writes go
// out to the data and control registers (base, base + 2), reads come from
// all three; the status register and base + 3 keep what is written to them
// (the status lines are inputs; base + 3 is an EPP port's address register,
// which no write of ours should reach). Needs CAP_SYS_RAWIO and a kernel that
// allows it; without, the port is reported once per cause, acts as nothing
// attached, and is tried again every second.
class DirectPort final : public DevicePort {
public:
    DirectPort(uint16_t programBase, PortTarget target, Reporter &reporter,
               DirectSystem &system = DirectSystem::real());

    void write(unsigned offset, uint8_t value) override;
    uint8_t read(unsigned offset) override;

    // Why ioperm refused, as the line says it: errno, whether we are root, and
    // whether the process holds CAP_SYS_RAWIO in its effective set.
    static std::string refusal(int error, bool root, bool rawio);
    // Why this process may not do I/O on the port's three registers at `base`
    // (the line the driver says), or nothing where it may; asks the kernel, and
    // gives the permission back.
    static std::optional<std::string> refusalAt(uint16_t base,
                                                DirectSystem &system = DirectSystem::real());
    // Whether the effective capabilities, as /proc/self/status shows them
    // ("CapEff:\t..."), hold CAP_SYS_RAWIO.
    static bool holdsRawio(const std::string &status);

private:
    std::optional<std::string> connect() override;
    // Granted I/O stays granted for the process's life: nothing to give back.
    void disconnect() override { m_open = false; }
    bool connected() const override { return m_open; }
    // ioperm for the three registers: nothing where granted, else why not.
    static std::optional<std::string> grant(uint16_t base, DirectSystem &system);

    PortTarget m_target;
    DirectSystem &m_system;
    bool m_open = false;
};

} // namespace lpt
