// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// The emulated parport itself: the kernel's behaviour the driver's tests lean on.
#include "emuparport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>

namespace {

using Lines = std::vector<std::pair<unsigned, uint8_t>>;

// The fixture's port is registered at /dev/parport0. `m_port` is declared after `m_ports`, so it
// binds to an entry of the already built map.
class EmulatedParport : public ::testing::Test {
protected:
    // Opens the device and claims it as the driver does (exclusive first).
    int claimed(const char *device = "/dev/parport0")
    {
        const int fd = m_ports.open(device, O_RDWR);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(m_ports.ioctl(fd, PPEXCL, nullptr), 0);
        EXPECT_EQ(m_ports.ioctl(fd, PPCLAIM, nullptr), 0);
        return fd;
    }
    uint8_t read(int fd, unsigned long request)
    {
        // It starts at 0xAA so that a call which stores nothing is seen as a wrong value.
        unsigned char value = 0xAA;
        EXPECT_EQ(m_ports.ioctl(fd, request, &value), 0);
        return value;
    }
    int write(int fd, unsigned long request, unsigned char value)
    {
        return m_ports.ioctl(fd, request, &value);
    }

    emu::Parports m_ports;
    emu::Parport &m_port = m_ports.add("/dev/parport0");
};

TEST_F(EmulatedParport, OpenFailsAsTheKernelSays)
{
    const struct {
        const char *name;
        void (*set)(emu::Parport &);
        int error;
    } cases[] = {
        {"no node", [](emu::Parport &p) { p.node = false; }, ENOENT},
        {"no permission", [](emu::Parport &p) { p.permitted = false; }, EACCES},
        {"no ppdev behind", [](emu::Parport &p) { p.ppdevBehind = false; }, ENXIO},
    };
    // Each case builds its own Parports, so one case's flag does not reach the next case.
    for (const auto &c : cases) {
        emu::Parports ports;
        c.set(ports.add("/dev/parport0"));
        errno = 0;
        EXPECT_EQ(ports.open("/dev/parport0", O_RDWR), -1) << c.name;
        EXPECT_EQ(errno, c.error) << c.name;
    }
    errno = 0;
    // The path was never added, so the lookup fails before any flag is looked at.
    EXPECT_EQ(m_ports.open("/dev/parport9", O_RDWR), -1);
    EXPECT_EQ(errno, ENOENT) << "a device the machine does not have";
}

TEST_F(EmulatedParport, ClaimAndWritesReachTheLinesAsOnTheKernel)
{
    const int fd = claimed();
    EXPECT_EQ(read(fd, PPRDATA), emu::Parport::ProbedData) << "left by parport_pc's probe";
    int forward = 0;
    EXPECT_EQ(m_ports.ioctl(fd, PPDATADIR, &forward), 0);
    EXPECT_EQ(write(fd, PPWDATA, 0x5A), 0);
    // 0xF5 becomes control 0x15: the claim's bit 4 is kept and the upper nibble of 0xF5 is
    // dropped.
    EXPECT_EQ(write(fd, PPWCONTROL, 0xF5), 0);
    EXPECT_EQ(read(fd, PPRCONTROL), 0x05) << "bits 0-3 only";
    EXPECT_EQ(read(fd, PPRDATA), 0x5A);
    EXPECT_EQ(m_port.lines, (Lines{{2, 0x0C}, {2, 0x1C}, {2, 0x1C}, {0, 0x5A}, {2, 0x15}}))
        << "the claim's two writes, PPDATADIR's, then ours with bit 4 kept";
    // The expected value is 0x05 ^ 0x0B = 0x0E.
    EXPECT_EQ(m_port.controlLines(), 0x05 ^ 0x0B) << "C0, C1 and C3 inverted on the lines";
    m_ports.close(fd);
    EXPECT_FALSE(m_port.claimed) << "closing releases";
}

TEST_F(EmulatedParport, ClaimIsRefusedWhileAnotherDeviceIsOnThePort)
{
    // With lp0 registered, the exclusive claim below is refused.
    m_port.registered = {"lp0"};
    const int fd = m_ports.open("/dev/parport0", O_RDWR);
    ASSERT_EQ(m_ports.ioctl(fd, PPEXCL, nullptr), 0);
    errno = 0;
    EXPECT_EQ(m_ports.ioctl(fd, PPCLAIM, nullptr), -1);
    EXPECT_EQ(errno, ENXIO);
    EXPECT_EQ(m_port.refusedClaims, 1);
    // The refused claim left the handle unclaimed, so the write fails at the claim check.
    EXPECT_EQ(write(fd, PPWDATA, 1), -1) << "no writes without the claim";
    EXPECT_EQ(errno, EINVAL);
    // A refused claim writes nothing to control.
    EXPECT_TRUE(m_port.lines.empty());
    m_ports.close(fd);

    m_port.registered.clear();
    const int first = claimed();
    const int second = m_ports.open("/dev/parport0", O_RDWR);
    ASSERT_EQ(m_ports.ioctl(second, PPEXCL, nullptr), 0);
    // Port `claimed` is set by `first`, so this exclusive claim is refused and counted again.
    EXPECT_EQ(m_ports.ioctl(second, PPCLAIM, nullptr), -1) << "a second user of a held port";
    EXPECT_EQ(m_port.refusedClaims, 2);
    m_ports.close(first);
    // Closing `first` cleared the port's claim; `second` is still exclusive and retries on the
    // same descriptor.
    EXPECT_EQ(m_ports.ioctl(second, PPCLAIM, nullptr), 0) << "free again";
    m_ports.close(second);
}

TEST_F(EmulatedParport, RemovedPortTakesEverythingAndGivesNothing)
{
    const int fd = claimed();
    const std::size_t before = m_port.lines.size();
    // Set after the claim, so the handle is still claimed but every call takes the removed-port
    // path.
    m_port.removed = true;
    EXPECT_EQ(write(fd, PPWDATA, 0x12), 0);
    // Reads 0, not the 0x12 just written.
    EXPECT_EQ(read(fd, PPRDATA), 0);
    EXPECT_EQ(m_port.lines.size(), before) << "writes vanish";
    m_ports.close(fd);
}

TEST(EmulatedParportDeath, ClaimWithoutExclusiveOnAHeldPortWouldHang)
{
    emu::Parports ports;
    ports.add("/dev/parport0");
    const int holder = ports.open("/dev/parport0", O_RDWR);
    ASSERT_EQ(ports.ioctl(holder, PPEXCL, nullptr), 0);
    ASSERT_EQ(ports.ioctl(holder, PPCLAIM, nullptr), 0);
    // This handle never sets PPEXCL, so its claim of the held port reaches the abort.
    const int other = ports.open("/dev/parport0", O_RDWR);
    EXPECT_DEATH(ports.ioctl(other, PPCLAIM, nullptr), "would hang");
}

} // namespace
