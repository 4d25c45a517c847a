// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// 7segment-ports: the machine's ports, where lpt1 and lpt2 go, USB printer cables.
#include "boardserver.h"
#include "direct.h"
#include "driverrig.h"
#include "finder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <grp.h>
#include <optional>
#include <sstream>
#include <tuple>
#include <unistd.h>

namespace {

using namespace rig;

// The report lists each port with its base addresses, modes, group and state, then the GPIO and
// FTDI lines, then where lpt1 and lpt2 resolve. Here one port is held by lp and the other is free.
TEST(PortFinder, ListsThePortsAndWhereLpt1AndLpt2Go)
{
    ParportTree tree;
    emu::Parports system;
    // Base addresses are given as procfs text: "632\t0" is the single base 0x278, and
    // "53264\t53248" appears in the expected text as 0xD010 0xD000.
    tree.addParport("parport0", "632\t0\n", {"lp"}, "PCSPP,TRISTATE,COMPAT,EPP,ECP");
    tree.addParport("parport1", "53264\t53248\n", {}, "PCSPP,TRISTATE");
    // The emulated kernel also registers lp on parport0, so the emulated port and the tree's
    // procfs agree that lp holds it.
    system.add(tree.device("parport0")).registered = {"lp"};
    system.add(tree.device("parport1"));
    // This process creates each device path as an empty file, so the file exists and its group is
    // this process's effective group, which is looked up below.
    for (const char *name : {"parport0", "parport1"})
        std::ofstream(tree.device(name)) << "";
    lpt::FinderInputs in{tree.paths(&system), nullptr, nullptr, tree.device("boards"),
                         tree.processes().string()};
    const auto report = lpt::describePorts(in);
    // getgrgid gives null when the group has no entry; the expected text then carries the numeric
    // gid instead.
    const group *owner = ::getgrgid(::getegid());
    const std::string group = owner ? owner->gr_name : std::to_string(::getegid());
    // lpt1 finds nothing at 0x378 and passes over parport0, which sits at lpt2's address 0x278, so
    // it falls to parport1 at 0xD010. lpt2 gets parport0, but lp holds it, so it is not reachable
    // now.
    EXPECT_EQ(report.text,
              tree.device("parport0") + "  0x278  PCSPP,TRISTATE,COMPAT,EPP,ECP  group " + group +
                  "  in use by the printer driver lp; unload it (sudo modprobe -r lp), and keep "
                  "lp from loading at boot (echo 'blacklist lp' | sudo tee "
                  "/etc/modprobe.d/no-lp.conf)\n" +
                  tree.device("parport1") + "  0xD010 0xD000  PCSPP,TRISTATE  group " + group +
                  "  ready: this user can open and claim it\n"
                  "no GPIO chips: none in " +
                  tree.dev().string() +
                  "\n"
                  "no FTDI chips: none on USB\n"
                  "lpt1 (0x378): " +
                  tree.device("parport1") +
                  " at 0xD010, no port at 0x378, so the machine's first port at 0xD010 "
                  "(LPTDLL_PORTS chooses another); backend ppdev\n"
                  "lpt2 (0x278): " +
                  tree.device("parport0") + " at 0x278; backend ppdev: not reachable now\n");
    EXPECT_FALSE(report.allReachable) << "lpt2 is held by lp";
    // This is checked after describePorts returns: the finder's test claim on the free port must
    // leave it unclaimed.
    EXPECT_FALSE(system.add(tree.device("parport1")).claimed) << "the check lets the port go";
}

// A USB printer cable is named for what it is, by the finder and by the driver
// where no parallel port is found.
TEST(PortFinder, UsbPrinterCablesAreNamedForWhatTheyAre)
{
    ParportTree tree;
    emu::Parports system;
    tree.addUsbPrinter("lp0");
    // lp1 is bound to a driver other than usblp. Only lp0 is expected in the text, named as a
    // printer adapter.
    tree.addUsbPrinter("lp1", "some_other_driver");
    const std::string said =
        tree.device("usb/lp0") +
        " is a USB printer adapter (usblp): it speaks only the printer protocol and cannot set "
        "the data lines one by one, so no program can drive the board through it; what can is a "
        "PCI or PCIe parallel card, or the machine's own parallel port";
    lpt::FinderInputs in{tree.paths(&system), nullptr, nullptr, tree.device("boards"),
                         tree.processes().string()};
    const auto report = lpt::describePorts(in);
    // The substring ends at the second newline, so only the first two lines are compared: the
    // no-ports line and the lp0 line.
    EXPECT_EQ(report.text.substr(0, report.text.find('\n', report.text.find('\n') + 1) + 1),
              "no parallel ports: none listed in " + tree.proc().string() +
                  "; load parport_pc (sudo modprobe parport_pc) if the machine has one\n" + said +
                  "\n");

    // The same cable seen through the driver: a ppdev write to 0x378 finds no parallel port and
    // gives one told line that names lp0 and still advises parport_pc.
    Rig rig;
    rig.tree.addUsbPrinter("lp0");
    rig.start("ppdev");
    configureAndShow1234(888);
    ASSERT_EQ(rig.told.lines.size(), 1u);
    EXPECT_NE(rig.told.lines[0].find("base-addr); " + rig.tree.device("usb/lp0") +
                                     " is a USB printer adapter (usblp)"),
              std::string::npos)
        << rig.told.lines[0];
    EXPECT_NE(rig.told.lines[0].find("parallel port; else load parport_pc"), std::string::npos);
}

// Cards and cables the kernel lists no port for, or lists once a driver is
// bound: a PCI parallel card without a driver, and USS720 cables.
TEST(PortFinder, CardsAndCablesWithoutAPortAreNamed)
{
    ParportTree tree;
    emu::Parports system;
    tree.addPciDevice("0000:03:00.0", "0x070100", "0x1415", "0xc118"); // unbound: named
    tree.addPciDevice("0000:04:00.0", "0x070002", "0x9710", "0x9865"); // a serial card
    tree.addPciDevice("0000:05:00.0", "0x070101", "0x1c00", "0x3050", "parport_pc"); // bound
    // Cable 1-2 has uss720 bound and cable 1-3 has no driver. The first is therefore described as
    // already listed with the ports, and the second as waiting for modprobe uss720.
    tree.addUsbDevice("1-2", "047e", "1001", "uss720");
    tree.addUsbDevice("1-3", "0557", "2001");
    tree.addUsbDevice("1-4", "046d", "c52b", "usbhid");
    tree.addUsbDevice("1-5", "04b8", "0005"); // a printer of a cable maker's: no cable
    // LPTDLL_BACKEND is given as none here; the cards and cables are described all the same.
    lpt::FinderInputs in{tree.paths(&system), "none", nullptr, tree.device("boards"),
                         tree.processes().string()};
    const std::string text = lpt::describePorts(in).text;
    std::vector<std::string> lines;
    std::istringstream all(text);
    for (std::string line; std::getline(all, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 8u) << text;
    EXPECT_EQ(lines[1], "PCI parallel card 0000:03:00.0 (1415:c118) has no driver, so it has no "
                        "port yet; bind parport_pc to it (echo '1415 c118' | sudo tee "
                        "/sys/bus/pci/drivers/parport_pc/new_id), and its port is listed");
    EXPECT_EQ(lines[2], "USB parallel cable 1-2 (USS720, 047e:1001): a real parallel port through "
                        "uss720, listed with the ports at address 0x0; map lpt1 to its device "
                        "with LPTDLL_PORTS (each write is a USB transfer, about a millisecond)");
    EXPECT_EQ(lines[3], "USB parallel cable 1-3 (USS720, 0557:2001): a real parallel port once "
                        "uss720 is loaded (sudo modprobe uss720)");
}

// Where the kernel lists no port, loading its driver is advised only on a
// machine whose kind has ports of its own; on others (a Raspberry Pi) the
// finder says so, and that a card or cable is what gives one.
TEST(PortFinder, AdvisesTheDriverOnlyWhereAPortOfItsOwnCanBe)
{
    // The test runs twice on a tree with no ports. ownPorts true stands for a machine kind with
    // ports of its own, false for one without, and the trace names the run.
    for (const bool own : {true, false}) {
        SCOPED_TRACE(own ? "x86" : "arm64");
        ParportTree tree;
        emu::Parports system;
        lpt::FinderInputs in{tree.paths(&system), nullptr, nullptr, tree.device("boards"),
                             tree.processes().string()};
        // ownPorts is set after tree.paths builds the paths, so it overrides whatever value they
        // carried.
        in.paths.ownPorts = own;
        const std::string text = lpt::describePorts(in).text;
        const std::string first = text.substr(0, text.find('\n'));
        EXPECT_EQ(first, "no parallel ports: none listed in " + tree.proc().string() + "; " +
                             (own ? "load parport_pc (sudo modprobe parport_pc) if the machine "
                                    "has one"
                                  : "a machine of this kind has none of its own (only a PCI "
                                    "card or a USB parallel cable gives one)"));
        // The driver says the same where ppdev is asked for such a port.
        Told told;
        // A driver is built directly on the same paths with ppdev and no map. Its first write to
        // 0x378 finds no port and reports why.
        lpt::Driver driver(lpt::backendNamed("ppdev"),
                           lpt::DriverContext{in.paths, told.reporter, tree.device("boards"), {}});
        driver.write(0x378, 0);
        ASSERT_FALSE(told.lines.empty());
        // The parport_pc advice must appear in the driver's line exactly when ownPorts is true,
        // matching the finder's first line.
        EXPECT_EQ(told.lines[0].find("load parport_pc") != std::string::npos, own) << told.lines[0];
    }
}

// What the finder says of lpt1 and lpt2, and whether they reach anything, as
// the environment stands.
TEST(PortFinder, EachLptAsTheEnvironmentMapsIt)
{
    const struct {
        const char *name;
        const char *backend, *ports;
        // Whether a virtual board listens for 0x278 during the case.
        bool boardOnLpt2;
        std::vector<std::string> lines; // a fragment of each line, in order
        bool reachable;
        // The direct-backend refusal given to the finder as input. When it is empty, access counts
        // as granted, as in the second case.
        std::optional<std::string> direct{}; // why direct I/O is refused, if it is
    } cases[] = {
        {"direct, refused as the driver says it",
         "direct",
         nullptr,
         false,
         {"parport0  0x378",
          "lpt1 (0x378): DEV/parport0 at 0x378; backend direct (as LPTDLL_BACKEND says): ioperm "
          "refused; direct port access needs CAP_SYS_RAWIO",
          "lpt2 (0x278): no port of this machine; backend direct (as LPTDLL_BACKEND says): ioperm "
          "refused"},
         false,
         lpt::DirectPort::refusal(EPERM, false, false)},
        {"direct, granted",
         "direct",
         nullptr,
         false,
         {"parport0  0x378",
          "lpt1 (0x378): DEV/parport0 at 0x378; backend direct (as LPTDLL_BACKEND says)\n",
          "lpt2 (0x278): no port of this machine; backend direct (as LPTDLL_BACKEND says): no port "
          "of this machine is listed there, so the writes reach whatever the address holds"},
         false},
        {"a mapped device that is missing",
         nullptr,
         "lpt1=/dev/parport1",
         false,
         {"parport0  0x378",
          "lpt1 (0x378): DEV/parport1, mapped by LPTDLL_PORTS, is missing (no such port listed in ",
          "lpt2 (0x278): no port of this machine; backend virtual: no board listens on "},
         false},
        {"an unknown backend",
         "xx",
         nullptr,
         false,
         {"parport0  0x378",
          "LPTDLL_BACKEND 'xx' is unknown (valid: auto, ppdev, direct, gpio, ftdi, virtual, none); "
          "programs "
          "will not start until it is mended",
          "lpt1 (0x378): DEV/parport0 at 0x378; programs will not start (LPTDLL_BACKEND)",
          "lpt2 (0x278): no port of this machine; programs will not start (LPTDLL_BACKEND)"},
         false},
        {"a malformed map",
         nullptr,
         "garbage",
         false,
         {"parport0  0x378", "LPTDLL_PORTS 'garbage' is malformed",
          "lpt1 (0x378): DEV/parport0 at 0x378; programs will not start (LPTDLL_PORTS)",
          "lpt2 (0x278): no port of this machine; programs will not start (LPTDLL_PORTS)"},
         false},
        {"a board listening for lpt2's virtual port",
         nullptr,
         nullptr,
         true,
         {"parport0  0x378", "lpt1 (0x378): DEV/parport0 at 0x378; backend ppdev\n",
          "lpt2 (0x278): no port of this machine; backend virtual: a board listens on "},
         true},
        {"nothing attached",
         "none",
         nullptr,
         false,
         {"parport0  0x378",
          "lpt1 (0x378): DEV/parport0 at 0x378; backend none (as "
          "LPTDLL_BACKEND says): nothing attached",
          "lpt2"},
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ParportTree tree;
        emu::Parports system;
        // Every case has the one port parport0 at 888 (0x378), so lpt2 never finds a port of the
        // machine.
        tree.addParport("parport0", "888\t0\n");
        system.add(tree.device("parport0"));
        // Creating the file makes the device exist for the finder.
        std::ofstream(tree.device("parport0")) << "";
        const std::string boards = tree.device("boards");
        std::unique_ptr<vboard::BoardServer> board;
        if (c.boardOnLpt2) {
            // The board only listens and is never started; in that case the finder counts lpt2
            // reachable.
            board = std::make_unique<vboard::BoardServer>(0x278, boards);
            std::string why;
            ASSERT_TRUE(board->listen(why)) << why;
        }
        lpt::FinderInputs in{tree.paths(&system),       c.backend, c.ports, boards,
                             tree.processes().string(), c.direct};
        const auto report = lpt::describePorts(in);
        std::vector<std::string> lines;
        std::istringstream text(report.text);
        // The newline is put back on each line. A fragment ending in "\n", such as "backend
        // ppdev\n", then matches only at the end of its line.
        for (std::string line; std::getline(text, line);)
            lines.push_back(line + "\n");
        // The machine has no chips: after the port, two lines say so.
        std::vector<std::string> expected = c.lines;
        // Inserting at index 1 places the two chip lines right after the port line. The count
        // check then needs the report to have exactly those lines as well.
        expected.insert(expected.begin() + 1, {"no GPIO chips", "no FTDI chips"});
        ASSERT_EQ(lines.size(), expected.size()) << report.text;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            std::string fragment = expected[i];
            // DEV stands for the tree's dev directory, whose path changes from run to run.
            if (const auto at = fragment.find("DEV"); at != std::string::npos)
                fragment.replace(at, 3, tree.dev().string());
            EXPECT_NE(lines[i].find(fragment), std::string::npos)
                << lines[i] << "lacks " << fragment;
        }
        EXPECT_EQ(report.allReachable, c.reachable);
    }
}

// The settings files are read as the driver reads them: the map they give is
// named by its file, a line that will not do is said once, and the
// environment still goes over them.
TEST(PortFinder, SaysWhatTheSettingsFilesMapAndWhereALineWillNotDo)
{
    ParportTree tree;
    emu::Parports system;
    const std::string file = tree.device("ports.conf");
    std::ofstream(file) << "lpt1 = ftdi:serial=FT1\nlpt2 = gpoi\nbackend = ftdi\n";
    lpt::FinderInputs in{tree.paths(&system), nullptr, nullptr, tree.device("boards"),
                         tree.processes().string()};
    // Only this file is given as a settings file, so the map comes from it alone.
    in.settingsFiles = {file};
    const std::string text = lpt::describePorts(in).text;
    EXPECT_NE(text.find("lptdll: " + file + ":2: '"), std::string::npos) << text;
    EXPECT_NE(text.find("lpt1 (0x378): an FTDI chip, mapped to ftdi:serial=FT1 by " + file +
                        "; backend ftdi (as " + file + " says)"),
              std::string::npos)
        << text;
    // Environment values set on the same inputs win over the file. lpt1 is then described as
    // mapped to 0x3BC by LPTDLL_PORTS, and the backend as none from LPTDLL_BACKEND.
    in.ports = "lpt1=0x3bc";
    in.backend = "none";
    const std::string over = lpt::describePorts(in).text;
    EXPECT_NE(over.find("lpt1 (0x378): no port of this machine (mapped to 0x3BC by LPTDLL_PORTS); "
                        "backend none (as LPTDLL_BACKEND says)"),
              std::string::npos)
        << over;
}

} // namespace
