// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// LPTDLL_PORTS and the automatic choice of the machine's port.
#include "driverrig.h"
#include "portmap.h"

#include <gtest/gtest.h>

namespace {

using namespace rig;

// Keys may be lpt1 or lpt2 in either case, or 0x378 or 0x278 in hex or decimal (632). A device
// value is kept as the bare name, /dev/parport1 giving "parport1" with base 0. An address value is
// kept as a base with an empty name: 0xd010 is 53264, a multiple of 4. Refused are other keys, no
// '=', values above 16 bits such as 0x10000, a key given twice, and a trailing comma.
TEST(PortMap, Parser)
{
    const struct {
        const char *value;
        std::vector<std::tuple<uint16_t, std::string, uint16_t>> map;
        const char *why; // non-null: refused
    } cases[] = {
        {nullptr, {}, nullptr},
        {"", {}, nullptr},
        {"lpt1=/dev/parport1", {{0x378, "parport1", 0}}, nullptr},
        {"lpt1=/dev/parport1,lpt2=0xd010", {{0x378, "parport1", 0}, {0x278, "", 0xD010}}, nullptr},
        {"0x378=0xE000", {{0x378, "", 0xE000}}, nullptr},
        {"LPT2=53264", {{0x278, "", 53264}}, nullptr},
        {"632=/dev/parport12", {{0x278, "parport12", 0}}, nullptr},
        {"lpt3=0xd010", {}, "'lpt3' is not lpt1, lpt2, 0x378 or 0x278"},
        {"lpt1", {}, "'lpt1' has no '='"},
        {"lpt1=", {}, "'' is neither a device /dev/parportN nor a base address"},
        {"lpt1=/dev/ttyS0",
         {},
         "'/dev/ttyS0' is neither a device /dev/parportN nor a base address"},
        {"lpt1=0xd011", {}, "'0xd011' is no base address (not a multiple of 4)"},
        {"lpt1=0xd012", {}, "'0xd012' is no base address (not a multiple of 4)"},
        {"lpt1=0x10000", {}, "'0x10000' is neither a device /dev/parportN nor a base address"},
        {"lpt1=0xd010,lpt1=0xe000", {}, "'lpt1' is mapped twice"},
        {"lpt1=0xd010,", {}, "it ends with ','"},
        {"lpt1=0xzz", {}, "'0xzz' is neither a device /dev/parportN nor a base address"},
    };
    // A refused case checks only the false result and the exact reason. An accepted one is
    // flattened into (from, parport, base) tuples, so order and every field compare at once.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        std::string why;
        // why is an out-parameter; it is filled only when the value is refused.
        const auto map = lpt::parsePortMap(c.value, why);
        if (c.why) {
            EXPECT_FALSE(map);
            EXPECT_EQ(why, c.why);
            continue;
        }
        ASSERT_TRUE(map) << why;
        std::vector<std::tuple<uint16_t, std::string, uint16_t>> got;
        for (const lpt::PortMapping &m : *map)
            got.emplace_back(m.from, m.parport, m.base);
        EXPECT_EQ(got, c.map);
    }
}

// With automatic choice, lpt1 skips parport0 because its base 632 is lpt2's legacy address. lpt1
// then takes the first card, parport1 at 53264 (0xD010). lpt2 finds a port at its own 0x278, so it
// keeps that base and gets an empty mapping text.
TEST(PortMap, AutomaticChoiceSkipsTheOtherLegacyAddress)
{
    ParportTree tree;
    tree.addParport("parport0", "632\t1656\n");    // lpt2's own
    tree.addParport("parport1", "53264\t53248\n"); // a PCIe card
    tree.addParport("parport2", "57344\t57352\n"); // and another
    const std::string proc = tree.proc().string();
    const auto lpt1 = lpt::resolvePort(0x378, {}, proc, true);
    EXPECT_EQ(lpt1.parport, "parport1");
    EXPECT_EQ(lpt1.base, 0xD010);
    const auto lpt2 = lpt::resolvePort(0x278, {}, proc, true);
    EXPECT_EQ(lpt2.parport, "parport0") << "lpt2 has a port of its own";
    EXPECT_EQ(lpt2.base, 0x278);
    EXPECT_EQ(lpt2.mapping, "");

    // With only cards, lpt1 takes the first and lpt2 the next. When an explicit mapping already
    // gives lpt1 the second card, lpt2 gets the first.
    ParportTree cards;
    cards.addParport("parport0", "53264\t53248\n");
    cards.addParport("parport1", "57344\t57352\n");
    EXPECT_EQ(lpt::resolvePort(0x378, {}, cards.proc().string(), true).parport, "parport0");
    EXPECT_EQ(lpt::resolvePort(0x278, {}, cards.proc().string(), true).parport, "parport1")
        << "the next one after lpt1's";
    EXPECT_EQ(
        lpt::resolvePort(0x278, {{0x378, "parport1", 0}}, cards.proc().string(), true).parport,
        "parport0")
        << "lpt1 mapped to the second card leaves lpt2 the first";
    // The last argument false turns the choice off, and the parport stays empty.
    EXPECT_EQ(lpt::resolvePort(0x378, {}, cards.proc().string(), false).parport, "")
        << "no automatic choice unless asked";

    // The machine's order is the ports' numbers, not their names' spelling.
    ParportTree many;
    // parport10 sorts before parport2 as text, but parport2 comes first by number. So lpt1 gets
    // parport2 and lpt2 gets parport10.
    many.addParport("parport10", "57344\t0\n");
    many.addParport("parport2", "53264\t0\n");
    EXPECT_EQ(lpt::resolvePort(0x378, {}, many.proc().string(), true).parport, "parport2");
    EXPECT_EQ(lpt::resolvePort(0x278, {}, many.proc().string(), true).parport, "parport10");
}

} // namespace
