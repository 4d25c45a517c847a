// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// The direct backend: what it says when ioperm refuses, and where its bytes go.
#include "direct.h"
#include "driverrig.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <utility>
#include <vector>

namespace {

using namespace rig;

TEST(DirectPath, RefusalsNameTheirCause)
{
    const struct {
        int error;
        bool root, rawio;
        const char *says;
    } cases[] = {
        {ENOSYS, true, true,
         "this kernel has no I/O-port permissions (ioperm: Function not "
         "implemented); use LPTDLL_BACKEND=ppdev"},
        {EPERM, true, true,
         "ioperm refused with CAP_SYS_RAWIO held: the kernel is locked down "
         "(Secure Boot); use LPTDLL_BACKEND=ppdev"},
        {EPERM, true, false,
         "ioperm refused to root without CAP_SYS_RAWIO (a container, or the "
         "capability dropped); grant it (for a container: --cap-add "
         "SYS_RAWIO), or use LPTDLL_BACKEND=ppdev"},
        {EPERM, false, false,
         "ioperm refused; direct port access needs CAP_SYS_RAWIO (run as "
         "root, or use LPTDLL_BACKEND=ppdev)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(lpt::DirectPort::refusal(c.error, c.root, c.rawio), c.says);

    // Bit 17 of the effective set, in the hexadecimal of /proc/self/status.
    EXPECT_TRUE(
        lpt::DirectPort::holdsRawio("CapInh:\t0000000000000000\nCapEff:\t000001ffffffffff\n"));
    EXPECT_TRUE(lpt::DirectPort::holdsRawio("CapEff:\t0000000000020000\n"));
    EXPECT_FALSE(lpt::DirectPort::holdsRawio("CapEff:\t00000000a80425fb\n")) << "docker's default";
    EXPECT_FALSE(lpt::DirectPort::holdsRawio("CapPrm:\t0000000000020000\n"));
}

// The kernel's side of direct I/O, stood in for: what ioperm grants, and
// every outb and inb at the address it reaches.
class EmulatedIo final : public lpt::DirectSystem {
public:
    int ioperm(unsigned long from, unsigned long count, int on) override
    {
        ++asked;
        if (refuse) {
            errno = EPERM;
            return -1;
        }
        granted = on ? std::pair{from, count} : std::pair{0ul, 0ul};
        return 0;
    }
    void outb(uint8_t value, uint16_t address) override
    {
        EXPECT_TRUE(address >= granted.first && address < granted.first + granted.second)
            << "outb outside what ioperm granted: 0x" << std::hex << address;
        out.emplace_back(address, value);
        lines[address] = value;
    }
    uint8_t inb(uint16_t address) override { return lines[address]; }
    std::string status() override { return "CapEff:\t0000000000000000\n"; }
    bool root() override { return false; }
    int64_t monotonicNs() override { return now; }

    bool refuse = false;
    int asked = 0;
    std::pair<unsigned long, unsigned long> granted{0, 0};
    std::vector<std::pair<uint16_t, uint8_t>> out;
    std::map<uint16_t, uint8_t> lines;
    int64_t now = 1'000'000'000;
};

// The bytes go out to the data and control registers of the port the address
// maps to, with ioperm for its three registers alone; the status register
// and base + 3 keep what is written there.
TEST(DirectPath, WritesGoToTheMappedPortsDataAndControlRegisters)
{
    EmulatedIo io;
    std::vector<std::string> told;
    lpt::Reporter reporter([&](const std::string &line) { told.push_back(line); });
    lpt::DirectPort port(0x378, lpt::PortTarget{0xD010, lpt::ParallelPort{"parport0"}, "mapped"},
                         reporter, io);
    port.write(lpt::DataRegister, 0x0C);
    port.write(lpt::ControlRegister, 0x0B);
    port.write(lpt::StatusRegister, 0x55);
    port.write(3, 0x66);
    EXPECT_EQ(io.granted, (std::pair{0xD010ul, 3ul}));
    EXPECT_EQ(io.out, (std::vector<std::pair<uint16_t, uint8_t>>{{0xD010, 0x0C}, {0xD012, 0x0B}}));
    io.lines[0xD011] = 0x78;
    EXPECT_EQ(port.read(lpt::DataRegister), 0x0C);
    EXPECT_EQ(port.read(lpt::StatusRegister), 0x78) << "the status lines, as the port has them";
    EXPECT_EQ(port.read(3), 0x66) << "kept, never sent";
    EXPECT_EQ(io.asked, 1) << "ioperm once, at the first access";
    EXPECT_TRUE(told.empty());
}

// Refused: said once, nothing goes out, tried again a second later; granted
// then, the port is reached anew (the board missed its configuration).
TEST(DirectPath, ARefusalIsSaidOnceAndTriedAgainEverySecond)
{
    EmulatedIo io;
    io.refuse = true;
    std::vector<std::string> told;
    lpt::Reporter reporter([&](const std::string &line) { told.push_back(line); });
    lpt::DirectPort port(0x378, lpt::PortTarget{0x378, {}, {}}, reporter, io);
    for (int i = 0; i < 10; ++i)
        port.write(lpt::DataRegister, 0x0C);
    EXPECT_EQ(io.asked, 1);
    EXPECT_TRUE(io.out.empty());
    EXPECT_EQ(port.read(lpt::DataRegister), 0x0C) << "as nothing attached";
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], "lptdll: parallel port 0x378 (direct I/O at 0x378): " +
                           lpt::DirectPort::refusal(EPERM, false, false) +
                           "; until then it is treated as a port with nothing attached, and "
                           "tried again every second");
    io.refuse = false;
    io.now += lpt::RetrySchedule::PeriodNs;
    port.write(lpt::DataRegister, 0x0D);
    EXPECT_EQ(io.out, (std::vector<std::pair<uint16_t, uint8_t>>{{0x378, 0x0D}}));
    EXPECT_TRUE(port.takeReachedAnew());
    // Its return is said, as every backend's is, so that the same refusal
    // coming back later is said again rather than kept silent.
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[1], "lptdll: parallel port 0x378 (direct I/O at 0x378): reached; from now on "
                       "the writes go to the port");
}

} // namespace
