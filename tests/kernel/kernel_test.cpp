// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// The programs on Linux's own parport stack (Debian's kernel under QEMU), read
// back from QEMU's trace of every port register write and from what the guest
// printed; scripts/kernel-test boots the guest and runs this on its results.
//
// The trace does not say which of the emulated ports a write went to, so each
// scenario drives one port, and the guest marks where its writes begin.
#include "gpiofacts.h"
#include "guestresults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace kernelrun;

const std::vector<Latched> PassOf1234{
    {1, 0, 0}, {0, 0x06, 0}, {0, 0, 0}, {1, 1, 0}, {0, 0x5B, 0}, {0, 0, 0},
    {1, 2, 0}, {0, 0x4F, 0}, {0, 0, 0}, {1, 3, 0}, {0, 0x66, 0}, {0, 0, 0},
};
const Latched Configuration{3, 0x80, 0};

class KernelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (resultsDir().empty())
            return;
        boots = new std::map<std::string, Boot>{
            {"legacy", readBoot("legacy")}, {"pci", readBoot("pci")}, {"usb", readBoot("usb")}};
    }
    void SetUp() override
    {
        if (!boots)
            GTEST_SKIP() << "no results: run scripts/kernel-test (make test-kernel)";
    }
    static const Scenario &scenario(const std::string &boot, const std::string &name)
    {
        static const Scenario none;
        const auto &b = boots->at(boot);
        const auto it = b.scenarios.find(name);
        if (it == b.scenarios.end()) {
            ADD_FAILURE() << "the " << boot << " boot ran no scenario " << name;
            return none;
        }
        return it->second;
    }
    static inline std::map<std::string, Boot> *boots = nullptr;
};

TEST_F(KernelTest, EachBootRanToTheEnd)
{
    for (const auto &[name, boot] : *boots) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(boot.done) << "the guest stopped before its last scenario";
    }
}

// What the board on the port received: `leading` is what it latched before the
// configuration write; after it, nothing but whole passes of 1234.
struct Expectation {
    const char *boot;
    const char *scenario;
    std::vector<std::string> said; // a fragment of each line the programs printed, in order
    enum { Nothing, Shows1234 } board;
    std::vector<Latched> leading; // exactly these before the configuration
    std::size_t leadingAtMost;    // or any writes, up to this many (when leading is empty;
                                  // with Nothing, all the board may latch)
    int refusedPrograms;          // each may cost at most one pair of kernel lines
    int status = 0;               // of the scenario's last command (7segment-ports: 1 when
                                  // lpt1 or lpt2 reaches nothing)
    // Whole passes at least: a USB adapter under emulation takes a good part
    // of a second for one (a USB transfer per line that a write sets).
    std::size_t passes = 5;
};

const char *const Lp = "in use by the printer driver lp; unload it (sudo modprobe -r lp), and "
                       "keep lp from loading at boot (echo 'blacklist lp' | sudo tee "
                       "/etc/modprobe.d/no-lp.conf)";
const char *const NoPermission = "permission denied; join the group 'lp' (sudo adduser $USER "
                                 "lp) and log in again";
const char *const UdevRule =
    "permission denied, and joining its group would not help (group root, mode 0600); give the "
    "parallel ports to the group lp with a udev rule (echo 'SUBSYSTEM==\"ppdev\", GROUP=\"lp\", "
    "MODE=\"0660\"' | sudo tee "
    "/etc/udev/rules.d/60-parport.rules; sudo udevadm trigger), then join the group lp (sudo "
    "adduser $USER lp) and log in again";
const char *const Missing = "device file missing; load ppdev (sudo modprobe ppdev)";
const char *const Lpt1Ready =
    "/dev/parport1  0x378  PCSPP,TRISTATE  group lp  ready: this user can open and claim it";
const char *const Lpt2Ready =
    "/dev/parport0  0x278  PCSPP,TRISTATE  group lp  ready: this user can open and claim it";
const char *const Lpt1Map = "lpt1 (0x378): /dev/parport1 at 0x378; backend ppdev";
const char *const Lpt2Map = "lpt2 (0x278): /dev/parport0 at 0x278; backend ppdev";
const char *const PciMapped = "(/dev/parport0): using it: no port at 0x378, so the machine's "
                              "first port at 0xD010 (LPTDLL_PORTS chooses another)";
const Latched ProbeLeftovers{3, 0x07, 0};
const char *const GpioLines = "(/dev/gpiochip0, mapped to gpio:gpiochip0:0-11 by LPTDLL_PORTS): ";
const char *const GpioBLines =
    "(/dev/gpiochip1, mapped to gpio:gpiochip1:15-8/0-3 by LPTDLL_PORTS): ";
const char *const GpioUdevRule =
    "permission denied, and joining its group would not help (group root, mode 0600); make the "
    "group (sudo groupadd -f gpio), give the GPIO chips to the group gpio with a udev rule (echo "
    "'SUBSYSTEM==\"gpio\", KERNEL==\"gpiochip*\", GROUP=\"gpio\", MODE=\"0660\"' | sudo tee "
    "/etc/udev/rules.d/60-gpio.rules; sudo udevadm trigger), then join the group gpio (sudo "
    "adduser $USER gpio) and log in again";
const char *const GpioLpt1Free =
    "lpt1 (0x378): GPIO lines, mapped to gpio:gpiochip0:0-11 by LPTDLL_PORTS; backend gpio: the 12 "
    "lines of /dev/gpiochip0 ('viperboard gpio a', 16 lines) are free";
const char *const GpioLinesFree =
    "  lpt1 lines: D0 line 0 free, D1 line 1 free, D2 line 2 free, D3 line 3 free, D4 line 4 "
    "free, D5 line 5 free, D6 line 6 free, D7 line 7 free, C0 line 8 free, C1 line 9 free, C2 "
    "line 10 free, C3 line 11 free";
const char *const FtdiUdevRule =
    "permission denied, and joining its group would not help (group root, mode 0600); give the "
    "FTDI chips to the group plugdev with a udev rule (echo 'SUBSYSTEM==\"usb\", "
    "ENV{DEVTYPE}==\"usb_device\", ATTR{idVendor}==\"0403\", ATTR{idProduct}==\"6010|6014\", "
    "GROUP=\"plugdev\", MODE=\"0660\", TAG+=\"uaccess\"' | sudo "
    "tee /etc/udev/rules.d/60-ftdi.rules; sudo udevadm trigger), then join the group plugdev "
    "(sudo adduser $USER plugdev) and log in again";
// The viperboard took the addresses before it (plugged in, then twice again):
// the chip is the fifth device on the bus.
const char *const Ft232h = "FT232H FT7SEG01 at 1:5 (/dev/bus/usb/001/005)";
// After the FT232H: the FT2232H's, plugged in, and again after a replug.
const char *const Ft2232h = "FT2232H FT7SEG02 at 1:7 (/dev/bus/usb/001/007)";
const char *const NoParallelPorts = "no parallel ports: none listed in /proc/sys/dev/parport";
const char *const Lpt2Virtual = "lpt2 (0x278): no port of this machine; backend virtual";
const char *const NoGpioChips = "no GPIO chips: none in /dev";
const char *const PciLpt1 = "lpt1 (0x378): /dev/parport0 at 0xD010, no port at 0x378, so the "
                            "machine's first port at 0xD010";
const char *const PciPortReady = "/dev/parport0  0xD010 0xD410  PCSPP,TRISTATE  group lp  ready: "
                                 "this user can open and claim it";
const char *const NoFtdiChips = "no FTDI chips: none on USB";

const Expectation Expectations[] = {
    // parport_pc's probe leaves the data register at 0x04: the first write raises
    // the strobe with the claim's control lines, and the board latches (3, 0x07).
    {"legacy", "ppdev-lpt1", {}, Expectation::Shows1234, {ProbeLeftovers}, 0, 0},
    {"legacy", "ppdev-lpt2", {}, Expectation::Shows1234, {ProbeLeftovers}, 0, 0},
    {"legacy", "auto-lpt1", {}, Expectation::Shows1234, {}, 0, 0},
    {"legacy", "direct-lpt1", {}, Expectation::Shows1234, {}, 0, 0},
    {"legacy",
     "ports-ready",
     {Lpt2Ready, Lpt1Ready, NoGpioChips, NoFtdiChips, Lpt1Map, Lpt2Map},
     Expectation::Nothing,
     {},
     0,
     0},
    {"legacy",
     "no-permission",
     {std::string("lptdll: parallel port 0x378 (/dev/parport1): ") + NoPermission,
      std::string("/dev/parport0  0x278  PCSPP,TRISTATE  group lp  ") + NoPermission,
      std::string("/dev/parport1  0x378  PCSPP,TRISTATE  group lp  ") + NoPermission, NoGpioChips,
      NoFtdiChips, Lpt1Map, Lpt2Map},
     Expectation::Nothing,
     {},
     0,
     0,
     1},
    {"legacy", "in-lp", {}, Expectation::Shows1234, {}, 0, 0},
    {"legacy",
     "root-only",
     {std::string("(/dev/parport1): ") + UdevRule,
      std::string("/dev/parport0  0x278  PCSPP,TRISTATE  group root  ") + UdevRule,
      std::string("/dev/parport1  0x378  PCSPP,TRISTATE  group root  ") + UdevRule, NoGpioChips,
      NoFtdiChips, Lpt1Map, Lpt2Map},
     Expectation::Nothing,
     {},
     0,
     0,
     1},
    {"legacy",
     "two-copies",
     {"(/dev/parport1): in use by another program (7segment-show, process ",
      std::string("/dev/parport0  0x278  PCSPP,TRISTATE  group lp  ") +
          "permission denied, and joining its group would not help (group lp, mode 0600)",
      std::string("/dev/parport1  0x378  PCSPP,TRISTATE  group lp  in use by another program ") +
          "(7segment-show, process ",
      NoGpioChips, NoFtdiChips, Lpt1Map, Lpt2Map},
     Expectation::Shows1234,
     {},
     0,
     2},
    {"legacy",
     "lp-loaded",
     {std::string("(/dev/parport1): ") + Lp,
      std::string("/dev/parport0  0x278  PCSPP,TRISTATE  group lp  ") + Lp,
      std::string("/dev/parport1  0x378  PCSPP,TRISTATE  group lp  ") + Lp, NoGpioChips,
      NoFtdiChips, Lpt1Map, Lpt2Map},
     Expectation::Nothing,
     {},
     0,
     2,
     1},
    // The port comes back while the program runs: the configuration is the
    // first thing the board latches, then whole passes.
    {"legacy",
     "lp-removed",
     {std::string("(/dev/parport1): ") + Lp,
      "(/dev/parport1): reached; from now on the writes go to the port"},
     Expectation::Shows1234,
     {},
     0,
     1},
    {"legacy",
     "ppdev-unloaded",
     {std::string("(/dev/parport1): ") + Missing,
      std::string("/dev/parport0  0x278  PCSPP,TRISTATE  group ?  ") + Missing,
      std::string("/dev/parport1  0x378  PCSPP,TRISTATE  group ?  ") + Missing, NoGpioChips,
      NoFtdiChips, Lpt1Map, Lpt2Map},
     Expectation::Nothing,
     {},
     0,
     0,
     1},
    {"legacy",
     "node-without-driver",
     {"(/dev/parport1): no driver behind the device (No such device or address); load ppdev "
      "(sudo modprobe ppdev)"},
     Expectation::Nothing,
     {},
     0,
     0},
    {"legacy",
     "parport_pc-unloaded",
     {"(no device): no parallel port at 0x378 (none listed in /proc/sys/dev/parport/*/base-addr)",
      "no parallel ports: none listed in /proc/sys/dev/parport; load parport_pc", NoGpioChips,
      NoFtdiChips, "lpt1 (0x378): no port of this machine; backend virtual",
      "lpt2 (0x278): no port of this machine; backend virtual"},
     Expectation::Nothing,
     {},
     0,
     0,
     1},
    {"pci", "auto-pci", {PciMapped}, Expectation::Shows1234, {ProbeLeftovers}, 0, 0},
    {"pci", "ppdev-pci", {PciMapped}, Expectation::Shows1234, {}, 0, 0},
    {"pci", "mapped-pci", {}, Expectation::Shows1234, {}, 0, 0},
    {"pci",
     "ports-pci",
     {PciPortReady, NoGpioChips, NoFtdiChips, PciLpt1, Lpt2Virtual},
     Expectation::Nothing,
     {},
     0,
     0,
     1},
    // A board on twelve lines of a real gpiochip latches what it would from a
    // parallel port: the configuration first, then whole passes.
    {"usb", "gpio-show", {}, Expectation::Shows1234, {}, 0, 0, 0, 2},
    {"usb",
     "pi-wiring",
     {"(/dev/gpiochip0, mapped to gpio:gpiochip0 by LPTDLL_PORTS): gpiochip0 ('viperboard gpio "
      "a') has lines 0-15 only, not line 17 (D1), line 27 (D2), line 22 (D3), line 19 (D7), line "
      "26 (C0), line 23 (C1), line 24 (C2), line 25 (C3); the Raspberry Pi's wiring does not fit "
      "it: map twelve of its lines (lpt1=gpio:gpiochip0:0-11)",
      "(no device, mapped to gpio by LPTDLL_PORTS): no Raspberry Pi header's GPIO chip (labelled "
      "pinctrl-bcm2835, pinctrl-bcm2711 or pinctrl-rp1); the machine's: /dev/gpiochip0 "
      "('viperboard gpio a', 16 lines), /dev/gpiochip1 ('viperboard gpio b', 16 lines); name the "
      "chip and its lines (lpt1=gpio:gpiochipN:LINES)"},
     Expectation::Nothing,
     {},
     0,
     0},
    // gpioset left D3 low under D2 high: the lines taken, the strobe rises
    // while the board is not selected, and the board's first latch is the
    // configuration.
    {"usb",
     "line-held",
     {std::string(GpioLines) + "line 3 (D3) held by 'gpioset' (gpioset, process ",
      std::string(GpioLines) + "reached; from now on the writes go to the lines"},
     Expectation::Shows1234,
     {},
     0,
     0,
     0,
     2},
    // On gpio b, whose driver makes a line an output at what its latch held
    // before it sets its level, from lines as they are at power-up.
    {"usb", "gpio-b-show", {}, Expectation::Shows1234, {}, 0, 0, 0, 2},
    {"usb",
     "gpio-b-held",
     {std::string(GpioBLines) + "line 15 (D0) held by 'gpioset' (gpioset, process ",
      std::string(GpioBLines) + "reached; from now on the writes go to the lines"},
     Expectation::Shows1234,
     {},
     0,
     0,
     0,
     2},
    {"usb",
     "ports-gpio",
     {NoParallelPorts,
      "/dev/gpiochip0  'viperboard gpio a'  16 lines  group gpio  ready: this user can open it",
      "/dev/gpiochip1  'viperboard gpio b'  16 lines  group gpio  ready: this user can open it",
      NoFtdiChips, GpioLpt1Free, GpioLinesFree, Lpt2Virtual},
     Expectation::Nothing,
     {},
     0,
     0,
     1},
    {"usb",
     "chips-root-only",
     {std::string(GpioLines) + GpioUdevRule, NoParallelPorts,
      std::string("/dev/gpiochip0  -  group root  ") + GpioUdevRule,
      std::string("/dev/gpiochip1  -  group root  ") + GpioUdevRule, NoFtdiChips,
      std::string("lpt1 (0x378): GPIO lines, mapped to gpio:gpiochip0:0-11 by LPTDLL_PORTS; "
                  "backend gpio: ") +
          GpioUdevRule,
      Lpt2Virtual},
     Expectation::Nothing,
     {},
     0,
     0,
     1},
    // An FT232H through libftdi, libusb and Linux's USB stack.
    // Plugged in, the chip's pins come up as inputs pulled high, D2 and D3
    // among them: the board may take that as a write, before any program.
    {"usb",
     "ftdi-fresh",
     {NoParallelPorts, NoGpioChips,
      std::string(Ft232h) + ": can drive the board (ftdi:serial=FT7SEG01); ready: this user can "
                            "open it",
      "lpt1 (0x378): no port of this machine; backend virtual", Lpt2Virtual,
      std::string("lpt1 can be kept on ") + Ft232h +
          ": add the line 'lpt1 = ftdi:serial=FT7SEG01' to /.config/7segment/ports.conf, or run "
          "7segment-ports --keep lpt1=ftdi:serial=FT7SEG01"},
     Expectation::Nothing,
     {},
     1,
     0,
     1},
    {"usb",
     "ftdi-root-only",
     {std::string("(") + Ft232h + ", mapped to ftdi by LPTDLL_PORTS): " + FtdiUdevRule,
      NoParallelPorts, NoGpioChips,
      std::string(Ft232h) + ": can drive the board (ftdi:serial=FT7SEG01); " + FtdiUdevRule,
      std::string("lpt1 (0x378): an FTDI chip, mapped to ftdi by LPTDLL_PORTS; backend ftdi: ") +
          Ft232h + ", " + FtdiUdevRule,
      Lpt2Virtual},
     Expectation::Nothing,
     {},
     0,
     0,
     1},
    {"usb", "ftdi-show", {}, Expectation::Shows1234, {}, 0, 0},
    // An FT2232H: the finder offers both channels; the board on channel B.
    {"usb",
     "ftdi2-fresh",
     {NoParallelPorts, NoGpioChips,
      std::string(Ft2232h) + ": can drive the board (ftdi:serial=FT7SEG02, or "
                             "ftdi:serial=FT7SEG02:B); ready: this user can open it",
      "lpt1 (0x378): no port of this machine; backend virtual", Lpt2Virtual,
      std::string("lpt1 can be kept on ") + Ft2232h +
          ": add the line 'lpt1 = ftdi:serial=FT7SEG02' to /tmp/.config/7segment/ports.conf, or "
          "run 7segment-ports --keep lpt1=ftdi:serial=FT7SEG02"},
     Expectation::Nothing,
     {},
     1,
     0,
     1},
    {"usb", "ftdi2-b-show", {}, Expectation::Shows1234, {}, 0, 0},
    // Chips whose channels cannot drive the board, refused by what they are,
    // and a map to channel C as it is read (the program ends at once).
    {"usb",
     "ftdi2d-b",
     {"mapped to ftdi:serial=FT7SEG03:B by LPTDLL_PORTS): the FT2232C/D has the board's twelve "
      "lines on channel A only, not on B"},
     Expectation::Nothing,
     {},
     1,
     0},
    {"usb",
     "ftdi4",
     {"mapped to ftdi:serial=FT7SEG04 by LPTDLL_PORTS): an FT4232H cannot drive the board: its "
      "MPSSE channels have 8 lines each and no high byte"},
     Expectation::Nothing,
     {},
     1,
     0},
    {"usb",
     "ftdi4-c",
     {"lptdll: LPTDLL_PORTS 'lpt1=ftdi:serial=FT7SEG04:C': channel C in "
      "'ftdi:serial=FT7SEG04:C': no FTDI chip has the board's twelve lines there"},
     Expectation::Nothing,
     {},
     0,
     0,
     2},
    // A second program while the first holds the chip: it names the first,
    // and the board shows the first's number alone.
    {"usb",
     "ftdi-held",
     {std::string("(") + Ft232h +
      ", mapped to ftdi:serial=FT7SEG01 by LPTDLL_PORTS): in use by "
      "another program (7segment-show, process "},
     Expectation::Shows1234,
     {},
     0,
     0,
     0,
     2},
};

const Latched Taken{3, 0x00, 0};

// What the board latched, on one reading: before the configuration, the
// expectation's leading writes, and on a board that ignores D2 where lines
// are taken, the take's one or two bit set/reset commands of register 3
// besides; after it whole passes of 1234.
void expectBoardGot(const Expectation &e, const std::vector<Latched> &latched, bool taken)
{
    if (e.board == Expectation::Nothing) {
        EXPECT_LE(latched.size(), e.leadingAtMost)
            << "nothing may reach the board: " << ::testing::PrintToString(latched);
        return;
    }
    std::size_t config = 0;
    while (config < latched.size() && !(latched[config] == Configuration))
        ++config;
    ASSERT_LT(config, latched.size()) << "no configuration write";
    std::vector<Latched> leading(latched.begin(), latched.begin() + config);
    if (taken) {
        const auto takes = std::count(leading.begin(), leading.end(), Taken);
        EXPECT_TRUE(takes == 1 || takes == 2) << ::testing::PrintToString(leading);
        std::erase(leading, Taken);
    }
    if (e.leading.empty())
        EXPECT_LE(leading.size(), e.leadingAtMost) << ::testing::PrintToString(latched);
    else
        EXPECT_EQ(leading, e.leading);
    const std::size_t after = latched.size() - config - 1;
    EXPECT_GE(after / PassOf1234.size(), e.passes) << "passes";
    EXPECT_EQ(after % PassOf1234.size(), 0u) << "whole passes only, ending dark";
    for (std::size_t i = 0; i < after; ++i)
        ASSERT_EQ(latched[config + 1 + i], PassOf1234[i % PassOf1234.size()])
            << "write " << i << " after the configuration";
}

TEST_F(KernelTest, EachScenarioSaysWhatItShouldAndTheBoardGetsWhatItShould)
{
    for (const Expectation &e : Expectations) {
        SCOPED_TRACE(std::string(e.boot) + " " + e.scenario);
        const Scenario &s = scenario(e.boot, e.scenario);
        EXPECT_EQ(s.status, e.status);

        EXPECT_EQ(s.said.size(), e.said.size()) << ::testing::PrintToString(s.said);
        for (std::size_t i = 0; i < std::min(s.said.size(), e.said.size()); ++i)
            EXPECT_NE(s.said[i].find(e.said[i]), std::string::npos)
                << "line " << i << ": " << s.said[i] << "\nlacks: " << e.said[i];

        int refusals = 0;
        for (const std::string &line : s.kernel)
            if (line.find("failed to register device") != std::string::npos)
                ++refusals;
        EXPECT_LE(refusals, e.refusedPrograms) << ::testing::PrintToString(s.kernel);

        for (const lines::Reading reading : lines::Readings) {
            SCOPED_TRACE(lines::nameOf(reading));
            expectBoardGot(e, s.latchedOn(reading),
                           reading == lines::Reading::Ignored && std::string(e.boot) == "usb");
        }
    }
}

// A parallel port's writes keep D2 at 1 through every write cycle: a board
// latches the same from them whatever D2 is to it.
TEST_F(KernelTest, OnAParallelPortBothReadingsOfD2LatchAlike)
{
    for (const char *boot : {"legacy", "pci"})
        for (const auto &[name, s] : boots->at(boot).scenarios) {
            SCOPED_TRACE(std::string(boot) + " " + name);
            EXPECT_EQ(s.latchedIgnoringD2, s.latched);
        }
}

TEST_F(KernelTest, TheFactsTheEmulatedParportFollows)
{
    const Scenario &fresh = scenario("legacy", "fresh-nodes");
    ASSERT_EQ(fresh.said.size(), 6u) << ::testing::PrintToString(fresh.said);
    EXPECT_EQ(fresh.said[4], "data 0x378  04") << "parport_pc's probe leaves D2 high, D3 low";
    EXPECT_EQ(fresh.said[5], "data 0x278  04");
    const Scenario &pci = scenario("pci", "fresh-pci");
    EXPECT_EQ(pci.said, std::vector<std::string>{"data 0xd010  04"});
    EXPECT_EQ(fresh.said[0].substr(0, 10), "crw-------") << "devtmpfs alone: root's, 0600";
    EXPECT_NE(fresh.said[0].find(" 0        0 "), std::string::npos);
    EXPECT_EQ(fresh.said[2], "888\t0") << "base-addr with no second address";
    EXPECT_EQ(fresh.said[3], "active") << "devices/ holds active, a file, and nothing registered";

    // PPCLAIM (after PPEXCL) and PPDATADIR (forward) write the control
    // register three times, the last with bit 4 (the interrupt enable);
    // PPWCONTROL keeps that bit and sets bits 0..3.
    const Scenario &ppdev = scenario("legacy", "ppdev-lpt1");
    ASSERT_GE(ppdev.writes.size(), 4u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(ppdev.writes[i].offset, 2u);
        EXPECT_EQ(ppdev.writes[i].value | 0x10, 0x1C) << i;
    }
    EXPECT_EQ(ppdev.writes[2].value, 0x1C);
    EXPECT_EQ(ppdev.writes[3].offset, 0u) << "then the program's first write";
    for (std::size_t i = 3; i < ppdev.writes.size(); ++i) {
        if (ppdev.writes[i].offset == 2) {
            EXPECT_EQ(ppdev.writes[i].value & 0xF0, 0x10);
        }
    }

    // At delay 1 every strobe is low for at least the millisecond asked for.
    for (const auto &[boot, name] :
         {std::pair{"legacy", "ppdev-lpt1"}, std::pair{"legacy", "direct-lpt1"},
          std::pair{"usb", "gpio-show"}}) {
        SCOPED_TRACE(name);
        const Scenario &s = scenario(boot, name);
        ASSERT_FALSE(s.latched.empty());
        double shortest = 1;
        for (std::size_t i = 1; i < s.latched.size(); ++i)
            shortest = std::min(shortest, s.latched[i].strobeLowSeconds);
        EXPECT_GE(shortest, 0.001);
    }

    // Direct I/O and ppdev put the same bytes into the data register.
    const auto dataWrites = [](const Scenario &s) {
        std::vector<uint8_t> bytes;
        for (const PortWrite &w : s.writes)
            if (w.offset == 0 && bytes.size() < std::size_t{7} * 13)
                bytes.push_back(w.value);
        return bytes;
    };
    EXPECT_EQ(dataWrites(scenario("legacy", "direct-lpt1")),
              dataWrites(scenario("legacy", "auto-lpt1")));
}

// The passes latched from `from` on, as the four patterns each put on the
// positions; none where the writes are no pass of the board routines.
std::vector<std::vector<uint8_t>> passPatterns(const std::vector<Latched> &latched,
                                               std::size_t from)
{
    std::vector<std::vector<uint8_t>> passes;
    for (std::size_t i = from; i + 12 <= latched.size(); i += 12) {
        std::vector<uint8_t> pass;
        for (std::size_t p = 0; p < 4; ++p) {
            const Latched *w = &latched[i + 3 * p];
            if (!(w[0] == Latched{1, static_cast<uint8_t>(p), 0}) || w[1].reg != 0 ||
                !(w[2] == Latched{0, 0, 0}))
                return {};
            pass.push_back(w[1].value);
        }
        passes.push_back(pass);
    }
    return passes;
}

// The wiring test on a USB device's lines: configured first, then each
// step's passes in the order of its steps, and said step by step.
void expectWiringTest(const Scenario &s);
TEST_F(KernelTest, TheWiringTestOnUsbLinesLightsEachSegmentInTurn)
{
    for (const char *name : {"gpio-wiring", "ftdi-wiring"}) {
        SCOPED_TRACE(name);
        expectWiringTest(scenario("usb", name));
    }
}

void expectWiringTest(const Scenario &s)
{
    EXPECT_EQ(s.status, 0);
    ASSERT_EQ(s.said.size(), 34u) << ::testing::PrintToString(s.said);
    EXPECT_EQ(s.said.front(), "position 0: segment a");
    EXPECT_EQ(s.said.back(), "done: the display is dark");
    ASSERT_FALSE(s.latched.empty());
    EXPECT_EQ(s.latched.front(), Configuration);
    EXPECT_EQ((s.latched.size() - 1) % 12, 0u) << "whole passes";
    std::vector<std::vector<uint8_t>> steps;
    for (const auto &pass : passPatterns(s.latched, 1))
        if (steps.empty() || steps.back() != pass)
            steps.push_back(pass);
    std::vector<std::vector<uint8_t>> expected;
    for (unsigned p = 0; p < 4; ++p)
        for (unsigned segment = 0; segment < 7; ++segment) {
            std::vector<uint8_t> step(4, 0);
            step[p] = static_cast<uint8_t>(1u << segment);
            expected.push_back(step);
        }
    for (unsigned p = 0; p < 4; ++p) {
        std::vector<uint8_t> step(4, 0);
        step[p] = 0x7F;
        expected.push_back(step);
    }
    expected.push_back({0x7F, 0x7F, 0x7F, 0x7F});
    EXPECT_EQ(steps, expected);
}

void expectReturnConfiguredFirst(const std::vector<Latched> &latched, lines::Reading reading,
                                 bool powerUpLatch);

// A USB device unplugged while the program runs and plugged in again: said,
// and the board gets the configuration before the next pass. Linux gives a
// gpiochip another number (the old one stays taken: gpiochip1 for a, where
// b was), which the program follows; an FT232H comes back at a new address.
TEST_F(KernelTest, AUsbDeviceUnpluggedAndBackIsReachedAnewAndConfiguredFirst)
{
    const struct {
        const char *name;
        std::vector<std::string> said;
        // An FT232H's pins come up as inputs pulled high, one after another:
        // the board may take that as one write before any program's.
        bool powerUpLatch = false;
    } cases[] = {
        {"unplugged",
         {std::string(GpioLines) + "the GPIO chip went away (an adapter unplugged?); plug it in "
                                   "again",
          "(/dev/gpiochip1, mapped to gpio:gpiochip0:0-11 by LPTDLL_PORTS): reached ('viperboard "
          "gpio a' is back as gpiochip1); from now on the writes go to the lines"}},
        {"gpio-b-unplugged",
         {"mapped to gpio:viperboard gpio b:15-8/0-3 by LPTDLL_PORTS): the GPIO chip went away "
          "(an adapter unplugged?); plug it in again",
          "mapped to gpio:viperboard gpio b:15-8/0-3 by LPTDLL_PORTS): reached; from now on the "
          "writes go to the lines"}},
        {"ftdi-unplugged",
         {std::string("(") + Ft232h +
              ", mapped to ftdi:serial=FT7SEG01 by LPTDLL_PORTS): the FTDI chip went away "
              "(unplugged?); plug it in again",
          "(FT232H FT7SEG01 at 1:6 (/dev/bus/usb/001/006), mapped to ftdi:serial=FT7SEG01 by "
          "LPTDLL_PORTS): reached; from now on the writes go to the chip's lines"},
         true},
        {"ftdi2-b-unplugged",
         {std::string("(") + Ft2232h +
              ", mapped to ftdi:serial=FT7SEG02:B by LPTDLL_PORTS): the FTDI chip went away "
              "(unplugged?); plug it in again",
          "(FT2232H FT7SEG02 at 1:8 (/dev/bus/usb/001/008), mapped to ftdi:serial=FT7SEG02:B by "
          "LPTDLL_PORTS): reached; from now on the writes go to the chip's lines"},
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Scenario &s = scenario("usb", c.name);
        EXPECT_EQ(s.status, 0);
        ASSERT_EQ(s.said.size(), c.said.size()) << ::testing::PrintToString(s.said);
        for (std::size_t i = 0; i < c.said.size(); ++i)
            EXPECT_NE(s.said[i].find(c.said[i]), std::string::npos) << s.said[i];
        for (const lines::Reading reading : lines::Readings) {
            SCOPED_TRACE(lines::nameOf(reading));
            expectReturnConfiguredFirst(s.latchedOn(reading), reading, c.powerUpLatch);
        }
    }
}

// The latches of a program whose lines went and came back: at each take a
// board that ignores D2 latches one or two bit set/reset commands of
// register 3 (one that reads it, none), then the configuration; before the
// cable was pulled, passes, the last maybe cut short; between it and the
// return's configuration nothing but a register-3 write without the mode bit
// (where the pins came up as inputs pulled high, the board may take that as
// one write) and the take's.
void expectReturnConfiguredFirst(const std::vector<Latched> &latched, lines::Reading reading,
                                 bool powerUpLatch)
{
    const bool ignored = reading == lines::Reading::Ignored;
    std::size_t first = 0;
    while (first < latched.size() && latched[first] == Taken)
        ++first;
    EXPECT_TRUE(ignored ? first == 1 || first == 2 : first == 0)
        << ::testing::PrintToString(latched);
    ASSERT_LT(first, latched.size());
    EXPECT_EQ(latched[first], Configuration);
    std::size_t again = first + 1;
    while (again < latched.size() && !(latched[again] == Configuration))
        ++again;
    ASSERT_LT(again, latched.size()) << "configured again";
    std::size_t cut = again;
    while (cut > first + 1 && latched[cut - 1].reg == 3 && !(latched[cut - 1].value & 0x80))
        --cut;
    const std::size_t between = again - cut;
    EXPECT_LE(between, (ignored ? 2u : 0u) + (powerUpLatch ? 1u : 0u))
        << ::testing::PrintToString(latched);
    if (ignored) {
        EXPECT_GE(between, 1u) << "the take's";
    }
    const std::size_t before = (cut - first - 1) / 12 * 12;
    for (std::size_t i = first + 1 + before; i < cut; ++i)
        EXPECT_EQ(latched[i], PassOf1234[i - first - 1 - before]) << "latched " << i;
    EXPECT_GE(
        passPatterns(std::vector(latched.begin() + first, latched.begin() + first + 1 + before), 1)
            .size(),
        1u);
    // A USB adapter under emulation takes up to a second a pass.
    const auto after = passPatterns(latched, again + 1);
    EXPECT_GE(after.size(), 2u);
    EXPECT_EQ((latched.size() - again - 1) % 12, 0u) << "whole passes after, ending dark";
    for (const auto &pass : after)
        EXPECT_EQ(pass, (std::vector<uint8_t>{0x06, 0x5B, 0x4F, 0x66}));
}

// The channel a map names is the one driven: on an FT2232H mapped to channel
// B, BDBUS and BCBUS carry the program's commands (the board there got the
// passes above), ADBUS and ACBUS none, shown and replugged alike; chips and
// channels that cannot drive the board get no command at all.
TEST_F(KernelTest, OnlyTheChannelTheMapNamesIsDriven)
{
    const auto commanded = [](const Scenario &s, const std::string &buses) {
        return std::count_if(s.lines.begin(), s.lines.end(), [&](const LineChange &c) {
            return c.group > 0 && buses.find(c.chip) != std::string::npos;
        });
    };
    for (const char *name : {"ftdi2-b-show", "ftdi2-b-unplugged"}) {
        SCOPED_TRACE(name);
        const Scenario &s = scenario("usb", name);
        EXPECT_EQ(commanded(s, "dc"), 0) << "channel A left alone";
        EXPECT_GT(commanded(s, "e"), 12) << "channel B driven";
    }
    for (const char *name : {"ftdi2d-b", "ftdi4", "ftdi4-c"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(commanded(scenario("usb", name), "cdefghij"), 0) << "nothing driven";
    }
}

// On a slow adapter a stop is taken after the write cycle it came in: at most
// that cycle's latch and one dark cycle's come after it, where the rest of
// the pass would be up to eleven; the display is dark.
TEST_F(KernelTest, OnASlowAdapterAStopWaitsOneWriteCycle)
{
    const Scenario &s = scenario("usb", "slow-stop");
    EXPECT_EQ(s.status, 0);
    const auto mark = std::find_if(s.lines.begin(), s.lines.end(),
                                   [](const LineChange &c) { return c.chip == 'm'; });
    ASSERT_NE(mark, s.lines.end()) << "the stand-in marked the stop";
    std::vector<Latched> after;
    for (const Latched &l : s.latched)
        if (l.seconds > mark->seconds)
            after.push_back(l);
    EXPECT_GE(s.latched.size() - after.size(), 3u) << "the program ran before the stop";
    EXPECT_LE(after.size(), 2u) << ::testing::PrintToString(after);
    const auto segments = std::find_if(s.latched.rbegin(), s.latched.rend(),
                                       [](const Latched &l) { return l.reg == 0; });
    ASSERT_NE(segments, s.latched.rend());
    EXPECT_EQ(segments->value, 0) << "left dark";
}

TEST_F(KernelTest, TheFactsTheEmulatedGpioChipFollows)
{
    const Scenario &fresh = scenario("usb", "fresh-chips");
    ASSERT_GE(fresh.said.size(), 4u) << ::testing::PrintToString(fresh.said);
    EXPECT_EQ(fresh.said[0].substr(0, 10), "crw-------") << "devtmpfs alone: root's, 0600";
    EXPECT_NE(fresh.said[0].find("/dev/gpiochip0"), std::string::npos);
    EXPECT_NE(fresh.said[1].find("/dev/gpiochip1"), std::string::npos);
    EXPECT_EQ(fresh.said[3],
              "/dev/gpiochip0  'viperboard gpio a'  16 lines  group root  ready: this user can "
              "open it");

    // The facts the emulated chip follows, on a real chip: the same table.
    const Scenario &facts = scenario("usb", "gpio-facts");
    std::vector<std::string> expected;
    for (const gpiofacts::Fact &f : gpiofacts::Facts)
        expected.push_back(std::string("fact ") + f.name + ": " + f.result);
    EXPECT_EQ(facts.said, expected);
}

// The package's udev rule, run by udev's own code on the kernel's devices as
// they are: the chips, and the FT232H, go to their group with mode 0660 and
// the seat's access tag; the USB root hub is left alone.
TEST_F(KernelTest, ThePackagesUdevRuleGivesTheChipsToTheSeatAndTheGroup)
{
    const auto has = [](const Scenario &s, const std::string &line) {
        return std::find(s.said.begin(), s.said.end(), line) != s.said.end();
    };
    const Scenario &gpio = scenario("usb", "udev-gpio");
    for (const char *chip : {"gpiochip0", "gpiochip1"}) {
        SCOPED_TRACE(chip);
        EXPECT_TRUE(has(gpio, std::string(chip) + ": Setting permissions /dev/" + chip +
                                  ", uid=0, gid=997, mode=0660"))
            << ::testing::PrintToString(gpio.said);
    }
    EXPECT_EQ(std::count(gpio.said.begin(), gpio.said.end(), "TAGS=:uaccess:"), 2);
    EXPECT_EQ(std::count_if(gpio.said.begin(), gpio.said.end(),
                            [](const std::string &l) {
                                return l.rfind("crw-rw----    1 0        997 ", 0) == 0;
                            }),
              2)
        << ::testing::PrintToString(gpio.said);

    const Scenario &ftdi = scenario("usb", "udev-ftdi");
    EXPECT_TRUE(has(ftdi, "PRODUCT=403/6014/900"));
    EXPECT_TRUE(has(ftdi, "1-1: Setting permissions /dev/bus/usb/001/005, uid=0, gid=46, "
                          "mode=0660"))
        << ::testing::PrintToString(ftdi.said);
    EXPECT_TRUE(has(ftdi, "TAGS=:uaccess:"));
    const auto hub = std::find_if(ftdi.said.begin(), ftdi.said.end(), [](const std::string &l) {
        return l.find("/dev/bus/usb/001/001") != std::string::npos;
    });
    ASSERT_NE(hub, ftdi.said.end());
    EXPECT_EQ(hub->substr(0, 10), "crw-------") << "the root hub is none of the rule's";
}

// The desktop menu's launch on a machine whose system settings file maps lpt1
// to a chip, with nothing in the environment: the finder finds the map, the
// launcher starts the window alone (no virtual board), and the window's
// configuration is the first thing the board on the chip's lines latches.
TEST_F(KernelTest, TheMenusWindowDrivesTheChipTheSystemFileNames)
{
    for (const char *name : {"menu-gpio", "menu-ftdi"}) {
        SCOPED_TRACE(name);
        const Scenario &s = scenario("usb", name);
        for (const std::string &line : s.said)
            EXPECT_EQ(line.find("lptdll:"), std::string::npos)
                << "the port was not reached: " << line;
        for (const lines::Reading reading : lines::Readings) {
            SCOPED_TRACE(lines::nameOf(reading));
            std::vector<Latched> latched = s.latchedOn(reading);
            const auto taken = std::count(latched.begin(), latched.end(), Taken);
            EXPECT_TRUE(reading == lines::Reading::Select ? taken == 0 : taken == 1 || taken == 2);
            std::erase(latched, Taken);
            ASSERT_FALSE(latched.empty()) << ::testing::PrintToString(s.said);
            EXPECT_EQ(latched.front(), Configuration) << ::testing::PrintToString(latched);
            for (const Latched &l : latched)
                EXPECT_TRUE(l == Configuration || (l.reg == 0 && l.value == 0))
                    << "only the configuration (no OK was clicked), and dark: " << l;
        }
    }
}

// No rise of the strobe on a USB device's lines comes while a line of the
// board's is undriven (whatever the board would make of it), and a request that is refused drives
// no line: while gpioset holds D0, no other line of the board's changes.
TEST_F(KernelTest, OnUsbLinesTheBoardLatchesOnlyWhatTheProgramSends)
{
    for (const auto &[name, s] : boots->at("usb").scenarios) {
        SCOPED_TRACE(name);
        for (const Latched &l : s.latched)
            EXPECT_FALSE(l.blind) << l << " latched while a line was undriven";
        EXPECT_EQ(s.blindRises, std::vector<double>{}) << "the strobe rose while a line was "
                                                          "undriven";
        EXPECT_EQ(s.races, std::vector<double>{})
            << "the strobe rose in one request or command with other lines";
    }
    // The program starts half a second into gpioset's two seconds and tries
    // once a second: lines it drove while refused would change well before
    // the board's first latch, where taking them takes a few USB transfers.
    const Scenario &held = scenario("usb", "gpio-b-held");
    ASSERT_FALSE(held.latched.empty());
    const double firstLatch = held.latched.front().seconds;
    const std::vector<unsigned> wired{15, 14, 13, 12, 11, 10, 9, 8, 0, 1, 2, 3};
    std::size_t before = 0;
    for (const LineChange &c : held.lines)
        if (c.chip == 'b' && c.line != 15 &&
            std::find(wired.begin(), wired.end(), c.line) != wired.end() &&
            c.seconds < firstLatch - 0.5)
            ++before;
    EXPECT_EQ(before, 0u) << "lines driven while gpioset held D0";
}

} // namespace
