// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// The ppdev path end to end against emulated parports: the configuration and
// the passes on the lines, each cause of refusal said once and mended while the
// program runs, the kernel's refusals backed off, explicit maps, the mirror.
#include "boardserver.h"
#include "display.h"
#include "driverrig.h"
#include "virtualwire.h"
#include "writecycle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace {

using namespace rig;

struct SuccessCase {
    const char *name;
    const char *base_addr; // of parport0
    const char *backend;
    uint16_t programBase;
    std::size_t linesTold; // the mapping is said once
};

TEST(PpdevPath, BoardOnTheLinesSeesTheConfigurationAndAPass)
{
    const SuccessCase cases[] = {
        {"lpt1 at 0x378", "888\t1912\n", "ppdev", 888, 0},
        {"lpt2 at 0x278", "632\t1656\n", "ppdev", 632, 0},
        {"lpt1 at 0x378 under auto", "888\t1912\n", "auto", 888, 0},
        {"PCIe card at 0xd010 under auto", "53264\t53248\n", "auto", 888, 1},
    };
    for (const SuccessCase &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.tree.addParport("parport0", c.base_addr);
        emu::Parport &port = rig.system.add(rig.tree.device("parport0"));
        rig.start(c.backend);
        configureAndShow1234(c.programBase);
        ASSERT_GE(port.lines.size(), 3u);
        EXPECT_EQ(std::vector(port.lines.begin(), port.lines.begin() + 3),
                  (std::vector<std::pair<unsigned, uint8_t>>{{2, 0x0C}, {2, 0x1C}, {2, 0x1C}}))
            << "the claim and the data direction come first";
        EXPECT_EQ(port.controlLines(), 0)
            << "after a pass C0..C3 carry the last value's low nibble, 0, through the inversion";
        const auto board = boardOn(port);
        EXPECT_EQ(board.writes(), FreshPortSees1234);
        EXPECT_TRUE(board.configured());
        EXPECT_EQ(port.opens, 1);
        ASSERT_EQ(rig.told.lines.size(), c.linesTold);
        if (c.linesTold) {
            EXPECT_EQ(rig.told.lines[0],
                      "lptdll: parallel port 0x378 (" + rig.tree.device("parport0") +
                          "): using it: no port at 0x378, so the machine's first port at 0xD010 "
                          "(LPTDLL_PORTS chooses another)");
        }
    }
}

struct RecoveryCase {
    const char *name;
    std::function<void(Rig &, emu::Parport &)> cause;
    const char *told; // the one line, after "lptdll: parallel port 0x378 (<device>): "
    std::function<void(Rig &, emu::Parport &)> fix;
};

TEST(PpdevPath, EachCauseIsSaidOnceAndFixingItBringsThePortBack)
{
    const RecoveryCase cases[] = {
        {"ppdev not loaded", [](Rig &, emu::Parport &p) { p.ppdevBehind = false; },
         "no driver behind the device (No such device or address); load ppdev (sudo modprobe "
         "ppdev)",
         [](Rig &, emu::Parport &p) { p.ppdevBehind = true; }},
        {"device node missing", [](Rig &, emu::Parport &p) { p.node = false; },
         "device file missing; load ppdev (sudo modprobe ppdev)",
         [](Rig &, emu::Parport &p) { p.node = true; }},
        {"lp loaded",
         [](Rig &r, emu::Parport &p) {
             p.registered = {"lp"};
             r.tree.setRegistered("parport0", {"lp"});
         },
         "in use by the printer driver lp; unload it (sudo modprobe -r lp), and keep lp from "
         "loading at boot (echo 'blacklist lp' | sudo tee /etc/modprobe.d/no-lp.conf)",
         [](Rig &r, emu::Parport &p) {
             p.registered.clear();
             r.tree.setRegistered("parport0", {});
         }},
        {"another copy of 7segment",
         [](Rig &r, emu::Parport &p) {
             p.registered = {"ppdev0"};
             r.tree.setRegistered("parport0", {"ppdev0"});
             r.tree.addProcess(4242, "7segment", r.tree.device("parport0"));
             // The program itself holds the device while it looks: not named.
             r.tree.addProcess(::getpid(), "emulatedport_test", r.tree.device("parport0"));
         },
         "in use by another program (7segment, process 4242); close it",
         [](Rig &r, emu::Parport &p) {
             p.registered.clear();
             r.tree.setRegistered("parport0", {});
         }},
        {"two drivers",
         [](Rig &r, emu::Parport &p) {
             p.registered = {"lp", "pps_parport"};
             r.tree.setRegistered("parport0", {"lp", "pps_parport"});
         },
         "in use by the drivers lp, pps_parport; unload them (sudo modprobe -r lp pps_parport), "
         "and keep lp from loading at boot (echo 'blacklist lp' | sudo tee "
         "/etc/modprobe.d/no-lp.conf)",
         [](Rig &r, emu::Parport &p) {
             p.registered.clear();
             r.tree.setRegistered("parport0", {});
         }},
    };
    for (const RecoveryCase &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.tree.addParport("parport0", "888\t1912\n");
        emu::Parport &port = rig.system.add(rig.tree.device("parport0"));
        c.cause(rig, port);
        rig.start("ppdev");
        configureAndShow1234(888);
        configureAndShow1234(888);
        ASSERT_EQ(rig.told.lines.size(), 1u);
        EXPECT_EQ(rig.told.lines[0],
                  "lptdll: parallel port 0x378 (" + rig.tree.device("parport0") + "): " + c.told +
                      "; until then it is treated as a port with nothing attached, and tried "
                      "again every second");
        EXPECT_EQ(port.opens, 1) << "tried once until a second has passed";
        EXPECT_TRUE(port.lines.empty());

        EXPECT_EQ(port.refusedClaims, 0) << "a port procfs shows held is not claimed";
        // A refusal keeps no descriptor: tried every second for as long as the
        // cause lasts, each kept would leak one.
        for (int second = 0; second < 5; ++second) {
            rig.system.now += lpt::PpdevPort::RetryNs;
            RefreshDisplay();
        }
        EXPECT_EQ(rig.system.openHandles(), 0u);
        EXPECT_EQ(rig.told.lines.size(), 1u);

        // Fixed while the program runs: the configuration is the first thing
        // the board latches (after what the port's claim leaves on its lines),
        // then whole passes.
        c.fix(rig, port);
        rig.system.now += lpt::PpdevPort::RetryNs;
        RefreshDisplay();
        RefreshDisplay();
        std::vector<RegisterWrite> expected{ProbeLeftovers};
        expected.insert(expected.end(), ConfigureAndPassOf1234.begin(),
                        ConfigureAndPassOf1234.end());
        expected.insert(expected.end(), ConfigureAndPassOf1234.begin() + 1,
                        ConfigureAndPassOf1234.end());
        EXPECT_EQ(boardOn(port).writes(), expected);
        EXPECT_TRUE(boardOn(port).configured());
        EXPECT_EQ(rig.system.openHandles(), 1u) << "the port, held";
        ASSERT_EQ(rig.told.lines.size(), 2u);
        EXPECT_EQ(rig.told.lines[1], "lptdll: parallel port 0x378 (" + rig.tree.device("parport0") +
                                         "): reached; from now on the writes go to the port");
    }
}

// Each claim the kernel refuses writes two lines into its log; where procfs
// showed the port free and the kernel refused anyway, the tries thin out.
TEST(PpdevPath, ClaimsTheKernelRefusesDespiteProcfsBackOff)
{
    Rig rig;
    rig.tree.addParport("parport0", "888\t0\n");
    emu::Parport &port = rig.system.add(rig.tree.device("parport0"));
    port.registered = {"pps_parport"}; // registered, but procfs lags behind
    rig.start("ppdev");
    PortBase = 888;
    std::vector<int64_t> refusedAt;
    for (int64_t second = 0; second <= 14; ++second) {
        const int before = port.refusedClaims;
        WriteBoardRegister(0, 0);
        if (port.refusedClaims > before)
            refusedAt.push_back(second);
        rig.system.now += lpt::PpdevPort::RetryNs;
    }
    EXPECT_EQ(refusedAt, (std::vector<int64_t>{0, 2, 6, 14}));
    ASSERT_EQ(rig.told.lines.size(), 1u);

    port.registered.clear();
    rig.system.now += 16 * lpt::PpdevPort::RetryNs;
    RefreshDisplay();
    RefreshDisplay();
    EXPECT_TRUE(boardOn(port).configured()) << "and the port, once free, is reached";
}

// A machine with one port at 0x378, and the driver on ppdev with LPTDLL_MIRROR=virtual.
struct MirrorRig : Rig {
    MirrorRig()
    {
        tree.addParport("parport0", "888\t0\n");
        start("ppdev", {}, true);
    }
    emu::Parport &port = system.add(tree.device("parport0"));
};

// LPTDLL_MIRROR=virtual: the board beside the real port gets what the port's
// lines got, write for write, and says whose mirror it is.
TEST(PpdevPath, MirrorBoardReceivesWhatThePortsLinesReceive)
{
    MirrorRig rig;
    emu::Parport &port = rig.port;
    vboard::BoardServer board(0x378, rig.boards());
    std::string why;
    ASSERT_TRUE(board.listen(why)) << why;
    board.keepWrites(true);
    board.start();
    configureAndShow1234(888);
    RefreshDisplay();
    const auto onTheLines = boardOn(port).writes();
    std::vector<RegisterWrite> mirrored;
    for (int i = 0; i < 500 && mirrored.size() + 1 < onTheLines.size(); ++i) {
        for (const RegisterWrite &w : board.takeWrites())
            mirrored.push_back(w);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The mirror's lines start unknown, so the probe's leftover latch is the port's alone.
    ASSERT_FALSE(onTheLines.empty());
    EXPECT_EQ(onTheLines.front(), ProbeLeftovers);
    EXPECT_EQ(mirrored, std::vector(onTheLines.begin() + 1, onTheLines.end()));
    const auto s = board.snapshot(vwire::monotonicNs());
    EXPECT_EQ(s.mirrorOf, rig.tree.device("parport0").substr(0, vwire::MirrorNameSize));
    EXPECT_EQ(rig::driver().read(888), port.data) << "reads come from the real port";
    EXPECT_TRUE(rig.told.lines.empty());
    board.stop();
}

// Without a board to mirror to, the port is written all the same, and that is said once.
TEST(PpdevPath, MirrorWithoutABoardIsSaidOnce)
{
    MirrorRig rig;
    emu::Parport &port = rig.port;
    configureAndShow1234(888);
    configureAndShow1234(888);
    EXPECT_TRUE(boardOn(port).configured());
    ASSERT_EQ(rig.told.lines.size(), 1u);
    EXPECT_EQ(rig.told.lines[0],
              "lptdll: parallel port 0x378 (mirror): no virtual board listening on " +
                  rig.boards() + "/0x378.sock (start 7segment-board) to mirror " +
                  rig.tree.device("parport0") + "; the port itself is written all the same");
}

// A board started after the mirrored program: it gets the configuration
// first, then whole passes (the port's own board gets the configuration once
// more beside it, which changes nothing there).
TEST(PpdevPath, MirrorBoardStartedLateIsConfigured)
{
    MirrorRig rig;
    emu::Parport &port = rig.port;
    configureAndShow1234(888);
    vboard::BoardServer board(0x378, rig.boards());
    std::string why;
    ASSERT_TRUE(board.listen(why)) << why;
    board.keepWrites(true);
    board.start();
    // Looked for once a second, on the real clock.
    std::vector<RegisterWrite> mirrored;
    for (int i = 0; i < 1000 && !board.snapshot(vwire::monotonicNs()).configured; ++i) {
        RefreshDisplay();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    RefreshDisplay();
    for (int i = 0; i < 500 && mirrored.size() < 1 + 12; ++i) {
        for (const RegisterWrite &w : board.takeWrites())
            mirrored.push_back(w);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(mirrored.size(), 1u + 12);
    EXPECT_EQ(mirrored.front(), (RegisterWrite{3, 0x80})) << "the configuration first";
    EXPECT_EQ(std::vector(mirrored.begin(), mirrored.begin() + 13), ConfigureAndPassOf1234);
    const auto onTheLines = boardOn(port).writes();
    EXPECT_EQ(std::count(onTheLines.begin(), onTheLines.end(), RegisterWrite{3, 0x80}), 2)
        << "the board on the port was configured once more with its mirror";
    board.stop();
}

TEST(PpdevPath, RemovedPortCannotBeToldFromOneWithNothingOnIt)
{
    Rig rig;
    rig.tree.addParport("parport0", "888\t1912\n");
    emu::Parport &port = rig.system.add(rig.tree.device("parport0"));
    rig.start("ppdev");
    configureAndShow1234(888);
    const std::size_t before = port.lines.size();
    port.removed = true;
    configureAndShow1234(888);
    EXPECT_EQ(port.lines.size(), before) << "the writes vanish";
    EXPECT_EQ(rig::driver().read(888), 0) << "reads give 0";
    EXPECT_TRUE(rig.told.lines.empty()) << "and nothing says so";
}

TEST(PpdevPath, ExplicitMappingByDeviceAndByAddress)
{
    for (const lpt::PortMapping &mapping :
         {lpt::PortMapping{0x378, "parport1", 0}, lpt::PortMapping{0x378, "", 0xE000}}) {
        Rig rig;
        rig.tree.addParport("parport0", "888\t1912\n");
        rig.tree.addParport("parport1", "57344\t57352\n");
        emu::Parport &legacy = rig.system.add(rig.tree.device("parport0"));
        emu::Parport &card = rig.system.add(rig.tree.device("parport1"));
        rig.start("ppdev", {mapping});
        configureAndShow1234(888);
        EXPECT_TRUE(legacy.lines.empty()) << "the map overrides the port at the address";
        EXPECT_EQ(boardOn(card).writes(), FreshPortSees1234);
        EXPECT_TRUE(rig.told.lines.empty());
    }
}

} // namespace
