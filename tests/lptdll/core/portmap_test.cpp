// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// LPTDLL_PORTS and the automatic choice of the machine's port.
#include "driverrig.h"
#include "portmap.h"

#include <gtest/gtest.h>

namespace {

using namespace rig;

// Each case hands one LPTDLL_PORTS value to parsePortMap. On success the mappings are flattened to
// (port, parport, base) tuples and compared; on refusal the result must be false and the reason
// text must match exactly. A null value and an empty string both give an empty map, not a refusal.
// Keys take lpt1/lpt2 in any case, or the address in hex or decimal (632 is 0x278). A device path
// keeps only its last part, and a number becomes the base.
TEST(PortMap, Parser)
{
    const struct {
        const char *value;
        std::vector<std::tuple<uint16_t, std::string, uint16_t>> map;
        // When set, only this text is checked and map is ignored; the cases refuse an unknown key,
        // a missing '=', a base not a multiple of 4, a value past 16 bits, a key given twice and a
        // trailing comma.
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
        {"lpt1=",
         {},
         "'' is neither a device /dev/parportN, a base address, GPIO lines (gpio:...) nor an FTDI "
         "chip (ftdi:...)"},
        {"lpt1=/dev/ttyS0",
         {},
         "'/dev/ttyS0' is neither a device /dev/parportN, a base address, GPIO lines (gpio:...) "
         "nor an FTDI chip (ftdi:...)"},
        {"lpt1=0xd011", {}, "'0xd011' is no base address (not a multiple of 4)"},
        {"lpt1=0xd012", {}, "'0xd012' is no base address (not a multiple of 4)"},
        {"lpt1=0x10000",
         {},
         "'0x10000' is neither a device /dev/parportN, a base address, GPIO lines (gpio:...) nor "
         "an FTDI chip (ftdi:...)"},
        {"lpt1=0xd010,lpt1=0xe000", {}, "'lpt1' is mapped twice"},
        {"lpt1=0xd010,", {}, "it ends with ','"},
        {"lpt1=0xzz",
         {},
         "'0xzz' is neither a device /dev/parportN, a base address, GPIO lines (gpio:...) nor an "
         "FTDI chip (ftdi:...)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        std::string why;
        // The result tests false on refusal, and why then carries the reason; on success why is
        // only printed if the assertion below fails.
        const auto map = lpt::parsePortMap(c.value, why);
        if (c.why) {
            EXPECT_FALSE(map);
            EXPECT_EQ(why, c.why);
            continue;
        }
        // Stopping here on a refused valid value keeps the dereference below from reading an empty
        // result.
        ASSERT_TRUE(map) << why;
        std::vector<std::tuple<uint16_t, std::string, uint16_t>> got;
        // Only the port, device name and base are compared; the gpio and ftdi parts of a mapping
        // are left to the tests below.
        for (const lpt::PortMapping &m : *map)
            got.emplace_back(m.from, m.parport, m.base);
        EXPECT_EQ(got, c.map);
    }
}

TEST(PortMap, GpioLines)
{
    using Lines = std::array<unsigned, lpt::GpioLineCount>;
    const Lines pi{4, 17, 27, 22, 5, 6, 13, 19, 26, 23, 24, 25};
    const struct {
        const char *value;
        std::string chip;
        Lines lines;
        const char *why; // non-null: refused
    } cases[] = {
        {"gpio", "", pi, nullptr},
        {"gpio:gpiochip4", "gpiochip4", pi, nullptr},
        {"gpio:/dev/gpiochip0:0-11", "gpiochip0", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, nullptr},
        {"gpio:viperboard gpio a:7-0/12/13/15/14",
         "viperboard gpio a",
         {7, 6, 5, 4, 3, 2, 1, 0, 12, 13, 15, 14},
         nullptr},
        {"gpio::0-11", "", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, nullptr},
        {"gpio:", "", {}, "'gpio:' names no chip"},
        {"gpio:gpiochip0:0-10",
         "",
         {},
         "'gpio:gpiochip0:0-10' gives 11 lines; it needs 12, "
         "for D0-D7 and C0-C3 in that order (e.g. 0-11)"},
        {"gpio:gpiochip0:0-40",
         "",
         {},
         "'gpio:gpiochip0:0-40' gives 13 lines; it needs 12, "
         "for D0-D7 and C0-C3 in that order (e.g. 0-11)"},
        {"gpio:gpiochip0:0-11/",
         "",
         {},
         "'gpio:gpiochip0:0-11/' ends with '/', which names no line; give the 12 lines, for "
         "D0-D7 and C0-C3 in that order (e.g. 0-11)"},
        {"gpio:gpiochip0:0-10/3",
         "",
         {},
         "'gpio:gpiochip0:0-10/3' names line 3 twice (for D3 and C3)"},
        {"gpio:gpiochip0:0/0/1-10",
         "",
         {},
         "'gpio:gpiochip0:0/0/1-10' names line 0 twice (for D0 and D1)"},
        {"gpio:gpiochip0:0-x/1",
         "",
         {},
         "'0-x' in 'gpio:gpiochip0:0-x/1' is neither a line "
         "number, a range N-M nor a line's name (GPIO17)"},
        {"gpio:gpiochip0:/0-11",
         "",
         {},
         "'' in 'gpio:gpiochip0:/0-11' is neither a line "
         "number, a range N-M nor a line's name (GPIO17)"},
        {"gpio:gpiochip0:GPIO4/GPIO4/2-11",
         "",
         {},
         "'gpio:gpiochip0:GPIO4/GPIO4/2-11' names line GPIO4 twice (for D0 and D1)"},
        {"gpiox",
         "",
         {},
         "'gpiox' is neither a device /dev/parportN, a base address, GPIO lines (gpio:...) nor an "
         "FTDI chip (ftdi:...)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        std::string why;
        // Prefixing "lpt1=" runs the whole LPTDLL_PORTS parser; the temporary string lives until
        // the full expression ends, so c_str() stays valid through the call.
        const auto map = lpt::parsePortMap(("lpt1=" + std::string(c.value)).c_str(), why);
        if (c.why) {
            EXPECT_FALSE(map);
            EXPECT_EQ(why, c.why);
            continue;
        }
        ASSERT_TRUE(map) << why;
        // One key gives one mapping, and it must be the gpio kind.
        ASSERT_EQ(map->size(), 1u);
        ASSERT_TRUE(map->front().gpio);
        EXPECT_EQ(map->front().gpio->chip, c.chip);
        EXPECT_EQ(map->front().gpio->lines, c.lines);
        EXPECT_EQ(map->front().gpio->piWiring, c.lines == pi);
    }

    // Lines by their names beside numbers: each name is one line, found as
    // the chip is opened.
    std::string refusal;
    // parseGpioMapping takes the value alone, without a key. Traced: GPIO4 and GPIO17 fill
    // positions 0-1, then 27 position 2, GPIO22 position 3, 5-6 positions 4-5, 13 and 19 positions
    // 6-7, ID_SD position 8, and 23-25 positions 9-11.
    const auto named = lpt::parseGpioMapping(
        "gpio:pinctrl-bcm2711:GPIO4/GPIO17/27/GPIO22/5-6/13/19/ID_SD/23-25", refusal);
    ASSERT_TRUE(named) << refusal;
    const std::array<std::string, lpt::GpioLineCount> names{
        "GPIO4", "GPIO17", "", "GPIO22", "", "", "", "", "ID_SD", "", "", ""};
    // A named position keeps its name, and a numbered one keeps an empty name; lines for the named
    // positions are not checked here.
    EXPECT_EQ(named->names, names);
    EXPECT_EQ(named->lines[2], 27u);
    EXPECT_EQ(named->lines[4], 5u);
    EXPECT_EQ(named->lines[11], 25u);
    EXPECT_FALSE(named->piWiring);

    // Mapped onto GPIO lines, lpt1 takes none of the machine's ports.
    ParportTree tree;
    // parport0 is the machine's only port, so it is the one lpt2 can take on its own.
    tree.addParport("parport0", "53264\t0\n");
    std::string why;
    const auto map = lpt::parsePortMap("lpt1=gpio:gpiochip0:0-11", why);
    ASSERT_TRUE(map);
    // The last argument asks for an automatic choice, but an explicit gpio mapping wins; the
    // mapping text names the value and LPTDLL_PORTS as its source.
    const auto lpt1 = lpt::resolvePort(0x378, *map, tree.proc().string(), true);
    ASSERT_TRUE(lpt1.gpio());
    EXPECT_EQ(lpt1.mapping, "mapped to gpio:gpiochip0:0-11 by LPTDLL_PORTS");
    // lpt2 is unmapped, so it still gets parport0 automatically.
    EXPECT_EQ(lpt::resolvePort(0x278, *map, tree.proc().string(), true).parport(), "parport0");
}

// Each value is the right side of lpt2, and its fields are split on ':' into serial=SERIAL,
// BUS:DEVICE, a model, or a channel A or B, which must come last. The channel defaults to 'A' and
// bus and device to 0. A model is kept lowercased, as 2232H becomes 2232h. Channels C and D get
// their own refusal, and naming the chip twice is refused.
TEST(PortMap, FtdiChips)
{
    const struct {
        const char *value;
        lpt::FtdiMapping map; // text aside
        const char *why;      // non-null: refused
    } cases[] = {
        {"ftdi", {}, nullptr},
        {"ftdi:B", {"", 0, 0, 'B', {}}, nullptr},
        {"ftdi:serial=FT1Z2X3Y", {"FT1Z2X3Y", 0, 0, 'A', {}}, nullptr},
        {"ftdi:serial=FT1Z2X3Y:B", {"FT1Z2X3Y", 0, 0, 'B', {}}, nullptr},
        {"ftdi:1:7", {"", 1, 7, 'A', {}}, nullptr},
        {"ftdi:3:12:A", {"", 3, 12, 'A', {}}, nullptr},
        // A chip without a serial, by its model, in any case: the first of it.
        {"ftdi:232h", {"", 0, 0, 'A', {}, "232h"}, nullptr},
        {"ftdi:2232H:B", {"", 0, 0, 'B', {}, "2232h"}, nullptr},
        {"ftdi:1",
         {},
         "'1' in 'ftdi:1' is neither serial=SERIAL, BUS:DEVICE, a model (2232d, "
         "2232h, 232h) nor a channel A or B"},
        {"ftdi:1:0", {}, "'ftdi:1:0': a bus needs its device, 1 to 127 (ftdi:BUS:DEVICE)"},
        // Only an FT4232H has channels C and D, with 8 lines each.
        {"ftdi:serial=X:C",
         {},
         "channel C in 'ftdi:serial=X:C': no FTDI chip has the board's twelve lines there (an "
         "FT4232H's channels have 8 each); use channel A, or B of an FT2232H"},
        {"ftdi:D",
         {},
         "channel D in 'ftdi:D': no FTDI chip has the board's twelve lines there (an "
         "FT4232H's channels have 8 each); use channel A, or B of an FT2232H"},
        {"ftdi:E",
         {},
         "'E' in 'ftdi:E' is neither serial=SERIAL, BUS:DEVICE, a model (2232d, "
         "2232h, 232h) nor a channel A or B"},
        {"ftdi:232r",
         {},
         "'232r' in 'ftdi:232r' is neither serial=SERIAL, BUS:DEVICE, a model "
         "(2232d, 2232h, 232h) nor a channel A or B"},
        {"ftdi:B:A", {}, "'ftdi:B:A' names more than one channel; give one, last"},
        {"ftdi:B:1:2", {}, "'ftdi:B:1:2': the channel comes last (ftdi:1:2:B)"},
        {"ftdi:serial=X:1:2",
         {},
         "'ftdi:serial=X:1:2' names the chip more than once; give one of serial=SERIAL, "
         "BUS:DEVICE or a model"},
        {"ftdi:232h:serial=X",
         {},
         "'ftdi:232h:serial=X' names the chip more than once; give one of serial=SERIAL, "
         "BUS:DEVICE or a model"},
        {"ftdi:serial=",
         {},
         "'serial=' in 'ftdi:serial=' is neither serial=SERIAL, BUS:DEVICE, a model (2232d, "
         "2232h, 232h) nor a channel A or B"},
        {"ftdi:",
         {},
         "'' in 'ftdi:' is neither serial=SERIAL, BUS:DEVICE, a model (2232d, 2232h, "
         "232h) nor a channel A or B"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        std::string why;
        const auto map = lpt::parsePortMap(("lpt2=" + std::string(c.value)).c_str(), why);
        if (c.why) {
            EXPECT_FALSE(map);
            EXPECT_EQ(why, c.why);
            continue;
        }
        ASSERT_TRUE(map) << why;
        ASSERT_TRUE(map->front().ftdi);
        lpt::FtdiMapping expected = c.map;
        // The kept text is the value without its "lpt2=" key, so the whole mapping can be compared
        // with ==.
        expected.text = c.value;
        EXPECT_EQ(*map->front().ftdi, expected);
    }
}

// parport0's first number, 632, is 0x278, so it is kept for lpt2. lpt1 skips it and takes
// parport1, whose first number 53264 (0xD010) becomes its base. lpt2 on its own port gets base
// 0x278 and no mapping text.
TEST(PortMap, AutomaticChoiceSkipsTheOtherLegacyAddress)
{
    ParportTree tree;
    tree.addParport("parport0", "632\t1656\n");    // lpt2's own
    tree.addParport("parport1", "53264\t53248\n"); // a PCIe card
    tree.addParport("parport2", "57344\t57352\n"); // and another
    const std::string proc = tree.proc().string();
    const auto lpt1 = lpt::resolvePort(0x378, {}, proc, true);
    EXPECT_EQ(lpt1.parport(), "parport1");
    EXPECT_EQ(lpt1.base, 0xD010);
    const auto lpt2 = lpt::resolvePort(0x278, {}, proc, true);
    EXPECT_EQ(lpt2.parport(), "parport0") << "lpt2 has a port of its own";
    EXPECT_EQ(lpt2.base, 0x278);
    EXPECT_EQ(lpt2.mapping, "");

    // With no port at either legacy address, lpt1 takes the first port and lpt2 the next.
    ParportTree cards;
    cards.addParport("parport0", "53264\t53248\n");
    cards.addParport("parport1", "57344\t57352\n");
    EXPECT_EQ(lpt::resolvePort(0x378, {}, cards.proc().string(), true).parport(), "parport0");
    EXPECT_EQ(lpt::resolvePort(0x278, {}, cards.proc().string(), true).parport(), "parport1")
        << "the next one after lpt1's";
    // An explicit lpt1 mapping takes parport1 out of the automatic choice, leaving parport0 first
    // for lpt2.
    EXPECT_EQ(
        lpt::resolvePort(0x278, {{0x378, "parport1", 0}}, cards.proc().string(), true).parport(),
        "parport0")
        << "lpt1 mapped to the second card leaves lpt2 the first";
    EXPECT_EQ(lpt::resolvePort(0x378, {}, cards.proc().string(), false).parport(), "")
        << "no automatic choice unless asked";

    // The machine's order is the ports' numbers, not their names' spelling.
    ParportTree many;
    // parport10 is added first and sorts first as text, yet parport2 comes first because the
    // number 2 is lower than 10.
    many.addParport("parport10", "57344\t0\n");
    many.addParport("parport2", "53264\t0\n");
    EXPECT_EQ(lpt::resolvePort(0x378, {}, many.proc().string(), true).parport(), "parport2");
    EXPECT_EQ(lpt::resolvePort(0x278, {}, many.proc().string(), true).parport(), "parport10");
}

} // namespace
