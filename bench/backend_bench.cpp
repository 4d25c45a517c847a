// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// What each device backend itself costs the board routines: the real write
// cycle and refresh pass over the driver, its ppdev, gpio and ftdi backends
// on devices whose every call succeeds at once, so that the kernel's and
// the device's time (a USB transfer on an adapter) is left out, and the
// waits (the rig's Sleep returns at once).
#include "display.h"
#include "driverrig.h"
#include "emuparport.h"
#include "writecycle.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <linux/gpio.h>
#include <unistd.h>

namespace {

class InstantDevices final : public lpt::DeviceSystem {
public:
    int open(const char *, int) override { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }
    int ioctl(int fd, unsigned long request, void *argument) override
    {
        if (request == GPIO_GET_CHIPINFO_IOCTL)
            static_cast<gpiochip_info *>(argument)->lines = 16;
        if (request == GPIO_V2_GET_LINE_IOCTL)
            static_cast<gpio_v2_line_request *>(argument)->fd = ::dup(fd);
        return 0;
    }
};

class InstantFtdi final : public lpt::FtdiSystem {
public:
    bool builtIn() const override { return true; }
    lpt::FtdiOpened open(unsigned, unsigned, char) override
    {
        return {lpt::FtdiOutcome::Opened, 1, {}};
    }
    int write(int, const uint8_t *, int size) override { return size; }
};

const char *const Backends[] = {"ppdev", "gpio", "ftdi"};

// The driver on lpt1 through one backend, its device answering at once.
struct Rig {
    ParportTree tree;
    InstantDevices devices;
    InstantFtdi ftdi;
    lpt::Reporter quiet{[](const std::string &) {}};
    std::unique_ptr<lpt::Driver> driver;

    explicit Rig(const char *backend)
    {
        tree.addParport("parport0", "888\t0\n");
        std::ofstream chip(tree.dev() / "gpiochip0");
        tree.addUsbDevice("1-1", "0403", "6014");
        std::ofstream(tree.usb() / "1-1" / "busnum") << "1\n";
        std::ofstream(tree.usb() / "1-1" / "devnum") << "2\n";
        std::filesystem::create_directories(tree.dev() / "bus/usb/001");
        std::ofstream node(tree.dev() / "bus/usb/001/002");
        std::string why;
        lpt::PortMap map;
        if (std::string(backend) != "ppdev")
            map = *lpt::parsePortMap(
                std::string(backend) == "gpio" ? "lpt1=gpio:gpiochip0:0-11" : "lpt1=ftdi", why);
        lpt::DriverContext context{tree.paths(&devices), quiet, tree.device("boards"),
                                   std::move(map), false};
        context.ftdi = &ftdi;
        driver = std::make_unique<lpt::Driver>(lpt::backendNamed(backend), std::move(context));
        rig::useDriver(driver.get());
        PortBase = 0x378;
        BuildControlPortTable();
        BuildSegmentTable();
        DigitPatterns = {SegmentTable[1], SegmentTable[2], SegmentTable[3], SegmentTable[4]};
    }
};

void WriteCycle(benchmark::State &state)
{
    Rig rig(Backends[state.range(0)]);
    StrobeDelay = 0;
    uint8_t value = 0;
    for (auto _ : state)
        WriteBoardRegister(value++, 0);
    state.SetLabel(Backends[state.range(0)]);
}
BENCHMARK(WriteCycle)->DenseRange(0, 2);

// A refresh pass: twelve cycles. (At delay 1 a pass adds its 24 waits of a
// millisecond, which this rig skips: the waits are measured on their own.)
void Pass(benchmark::State &state)
{
    Rig rig(Backends[state.range(0)]);
    StrobeDelay = 0;
    for (auto _ : state)
        RefreshDisplay();
    state.SetLabel(Backends[state.range(0)]);
}
BENCHMARK(Pass)->DenseRange(0, 2);

} // namespace

BENCHMARK_MAIN();
