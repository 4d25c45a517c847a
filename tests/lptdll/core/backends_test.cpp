// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// The table of backends, and what the driver routes to each.
#include "driver.h"
#include "parporttree.h"
#include "scratchdir.h"

#include <gtest/gtest.h>

namespace {

using Tree = ParportTree;

TEST(Driver, NothingAttachedReadsBackEachRegister)
{
    lpt::Driver driver(lpt::backendNamed("none"));
    driver.write(888, 0x8F);
    driver.write(890, 0x0B);
    driver.write(632, 0x0C);
    EXPECT_EQ(driver.read(888), 0x8F);
    EXPECT_EQ(driver.read(890), 0x0B);
    EXPECT_EQ(driver.read(889), 0x00);
    EXPECT_EQ(driver.read(632), 0x0C);
    EXPECT_EQ(driver.read(634), 0x00);
}

TEST(Driver, AutoPicksTheListedPortsDeviceElseAVirtualBoardAndSaysSoOncePerPort)
{
    Tree tree;
    tree.addParport("parport0", "888\t1912\n"); // lpt1 listed, its device node missing
    const ScratchDir sockets("lptdll-sockets");
    std::vector<std::string> lines;
    lpt::Driver driver(lpt::backendNamed("auto"),
                       {tree.paths(),
                        lpt::Reporter([&](const std::string &line) { lines.push_back(line); }),
                        (sockets.path() / "7segment").string(),
                        {}});
    for (int i = 0; i < 3; ++i) {
        driver.write(888, 0x0F);
        driver.write(890, 0x0B);
        driver.write(632, 0x0F);
    }
    EXPECT_EQ(driver.read(888), 0x0F);
    ASSERT_EQ(lines.size(), 2u);
    // lpt1 went to ppdev (its device is looked for), lpt2 to a virtual board.
    EXPECT_NE(lines[0].find("parallel port 0x378 (" + (tree.dev() / "parport0").string()),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find("parallel port 0x278 (virtual board): no virtual board listening on " +
                            (sockets.path() / "7segment").string()),
              std::string::npos)
        << lines[1];
}

TEST(Driver, BackendNames)
{
    EXPECT_EQ(lpt::findBackend(nullptr)->name, std::string("auto"));
    EXPECT_EQ(lpt::findBackend("")->name, std::string("auto")) << "set but empty is as unset";
    for (const char *name : {"auto", "ppdev", "direct", "gpio", "ftdi", "virtual", "none"})
        EXPECT_EQ(lpt::findBackend(name)->name, std::string(name));
    EXPECT_EQ(lpt::findBackend("PPDEV"), nullptr);
    EXPECT_EQ(lpt::validBackends(), "auto, ppdev, direct, gpio, ftdi, virtual, none");
}

// Every backend is a whole row: the finder can ask it what it says of a
// port, and auto gives an address to exactly one of them. A backend added to
// the table is held to this by being there.
TEST(Backends, EachRowSaysWhatItIsAndAutoChoosesOne)
{
    const ScratchDir sockets("lptdll-rows");
    for (const lpt::Backend &backend : lpt::backends()) {
        SCOPED_TRACE(backend.name);
        ASSERT_NE(backend.open, nullptr);
        ASSERT_NE(backend.describe, nullptr);
        lpt::PortView view;
        view.base = 0x378;
        view.target = lpt::PortTarget{0x378, {}, {}};
        view.namedBy = "LPTDLL_BACKEND";
        view.directRefusal = "refused";
        view.virtualDirectory = (sockets.path() / "7segment").string();
        const lpt::Finding finding = backend.describe(view);
        const std::string named = std::string(backend.name) + " (as LPTDLL_BACKEND says)";
        if (std::string(backend.name) != "auto") {
            EXPECT_EQ(finding.what.substr(0, named.size()), named) << finding.what;
        }
        EXPECT_FALSE(finding.reachable) << "nothing here is reachable: no port, no board";
    }
    lpt::PortTarget listed{0x378, lpt::ParallelPort{"parport0"}, {}};
    lpt::PortTarget none{0x378, {}, {}};
    EXPECT_EQ(std::string(lpt::autoChoice(listed).name), "ppdev");
    EXPECT_EQ(std::string(lpt::autoChoice(none).name), "virtual");
    lpt::PortTarget gpio{0x378, lpt::GpioMapping{}, "mapped to gpio by LPTDLL_PORTS"};
    EXPECT_EQ(std::string(lpt::autoChoice(gpio).name), "gpio") << "and only where it is mapped";
}

} // namespace
