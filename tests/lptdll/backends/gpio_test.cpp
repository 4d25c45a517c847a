// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// A port on GPIO lines, end to end against emulated chips: what a board wired
// to the lines latches, against what it latches from a parallel port; each
// cause of refusal said once and mended while the program runs; a chip
// unplugged and back; the mirror; what the finder says of chips and lines.
#include "boardserver.h"
#include "display.h"
#include "driverrig.h"
#include "emugpio.h"
#include "finder.h"
#include "gpio.h"
#include "gpiochip.h"
#include "gpiofacts.h"
#include "virtualwire.h"
#include "writecycle.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

namespace {

using namespace rig;

// What a board wired to the mapped lines of each chip in turn (one unplugged
// and another plugged in at the same place) latches, on a reading of D2, its
// lines low where nothing drives them, as pull-downs hold an adapter's
// inputs; each rise of the strobe that came while a line was undriven, which
// could have latched anything; and each that came in one request with other
// lines, which could have latched them old or new.
struct OnTheLines {
    std::vector<RegisterWrite> writes;
    std::vector<std::string> blindRises;
    std::vector<std::string> races;
};

// What a chip's lines were before the program: inputs by default.
struct LinesBefore {
    std::map<unsigned, bool> output, level;
};

OnTheLines linesOf(const std::vector<const emu::GpioChip *> &chips, const lpt::GpioMapping &map,
                   const LinesBefore &before = {}, lines::Reading reading = lines::Reading::Select)
{
    OnTheLines seen;
    for (const emu::GpioChip *chip : chips) {
        emu::GpioChip was;
        was.output = before.output;
        was.level = before.level;
        const lines::Decoded d = lines::decode(emu::boardLines(*chip, map.lines), reading,
                                               emu::boardState(was, map.lines));
        for (const RegisterWrite &w : writesOf(d.latches))
            seen.writes.push_back(w);
        for (const std::size_t n : d.blindRises)
            seen.blindRises.push_back("change " + std::to_string(n) + " of '" + chip->label + "'");
        for (const std::size_t n : d.races)
            seen.races.push_back("change " + std::to_string(n) + " of '" + chip->label + "'");
    }
    return seen;
}

lpt::GpioMapping mapping(const std::string &value)
{
    std::string why;
    auto m = lpt::parseGpioMapping(value, why);
    EXPECT_TRUE(m) << why;
    return m.value_or(lpt::GpioMapping{});
}

struct GpioRig {
    ParportTree tree;
    emu::GpioChips system;
    Told told;
    std::unique_ptr<lpt::Driver> driver;
    std::string chip0 = tree.device("gpiochip0");

    void start(const std::string &value, bool mirror = false, const char *backend = "auto")
    {
        lpt::PortMapping m{0x378, {}, 0, mapping(value)};
        driver = std::make_unique<lpt::Driver>(
            lpt::backendNamed(backend),
            lpt::DriverContext{
                tree.paths(&system), told.reporter, tree.device("boards"), {m}, mirror});
        useDriver(driver.get());
    }
    std::string line(const std::string &where, const std::string &what) const
    {
        return "lptdll: parallel port 0x378 (" + where + "): " + what;
    }
    static std::string untilThen(const std::string &what)
    {
        return what + "; until then it is treated as a port with nothing attached, and tried "
                      "again every second";
    }
};

// After the configuration, whole passes of 1234 and nothing else.
void expectConfigurationThenPasses(const std::vector<RegisterWrite> &writes, std::size_t leading,
                                   std::size_t passes)
{
    ASSERT_EQ(writes.size(), leading + 1 + passes * (ConfigureAndPassOf1234.size() - 1))
        << ::testing::PrintToString(writes);
    EXPECT_EQ(writes[leading], ConfigureAndPassOf1234.front());
    for (std::size_t i = leading + 1; i < writes.size(); ++i)
        ASSERT_EQ(writes[i], ConfigureAndPassOf1234[1 + (i - leading - 1) % 12]) << i;
}

// The same cycles put on a parallel port's lines and on GPIO lines wired as
// the port's pins latch the same writes, whatever lines the wiring takes and
// in whatever order the chip sets them.
TEST(GpioPath, TheBoardLatchesWhatAParallelPortWouldGiveIt)
{
    const struct {
        const char *value;
        const char *label;
        unsigned lines;
        const char *wired = nullptr; // the same lines by number, where the map names them
    } cases[] = {
        // The chip sets D2 before D3 in one write, the lines being in that order.
        {"gpio:gpiochip0:0-11", "viperboard gpio a", 16},
        // The Pi's wiring has D3 (line 22) before D2 (line 27).
        {"gpio", "pinctrl-bcm2711", 58},
        {"gpio:some adapter:11-0", "some adapter", 12},
        // The Pi's lines by the names its chip gives them, as gpioset takes them.
        {"gpio:pinctrl-bcm2711:GPIO4/GPIO17/GPIO27/GPIO22/GPIO5/GPIO6/GPIO13/GPIO19/GPIO26/"
         "GPIO23/GPIO24/GPIO25",
         "pinctrl-bcm2711", 58, "gpio"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        GpioRig rig;
        emu::GpioChip &chip = rig.system.add(rig.chip0);
        chip.label = c.label;
        chip.lines = c.lines;
        for (unsigned n = 0; n < c.lines; ++n)
            chip.names[n] = "GPIO" + std::to_string(n);
        rig.start(c.value);
        configureAndShow1234(888);
        // The lines are requested at the first write, at its levels (D3's
        // before D2's): nothing is latched before the configuration, where a
        // parallel port fresh from its probe latches what its lines held.
        const lpt::GpioMapping wired = mapping(c.wired ? c.wired : c.value);
        EXPECT_EQ(linesOf({&chip}, wired).writes, ConfigureAndPassOf1234);
        EXPECT_TRUE(rig.told.lines.empty()) << rig.told.lines.front();
        EXPECT_EQ(chip.requests, 1);
        for (unsigned line : wired.lines)
            EXPECT_EQ(chip.heldBy[line], "7segment") << line;
    }
}

// A name the chip does not give a line, two names of one line, or a name
// that several lines share (which gpioset would take as the first) leave the
// chip alone, said as such; the finder shows each line by its name too, the
// chip's last among them.
TEST(GpioPath, LinesByNameAreFoundOnTheChipOrSaid)
{
    const struct {
        const char *value;
        std::string said;
        std::map<unsigned, std::string> alsoNamed = {}; // over GPIO0-GPIO15
    } cases[] = {
        {"gpio:gpiochip0:GPIO0/LED/2-11",
         "gpiochip0 ('emulated gpio') has no line named 'LED' (D1) (gpioinfo gpiochip0 names its "
         "lines)"},
        {"gpio:gpiochip0:0/GPIO2/2-11",
         "the map gives D1 and D2 the same line of gpiochip0 ('emulated gpio'), line 2; map twelve "
         "lines, each once"},
        {"gpio:gpiochip0:GPIO0/GPIO1/2-11",
         "GPIO1 (D1) names lines 1 and 9 of gpiochip0; give the number",
         {{9, "GPIO1"}}},
        {"gpio:gpiochip0:NC/1-11",
         "NC (D0) names lines 0, 12 and 15 of gpiochip0; give the number",
         {{0, "NC"}, {12, "NC"}, {15, "NC"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        GpioRig rig;
        emu::GpioChip &chip = rig.system.add(rig.chip0);
        for (unsigned n = 0; n < chip.lines; ++n)
            chip.names[n] = "GPIO" + std::to_string(n);
        for (const auto &[line, name] : c.alsoNamed)
            chip.names[line] = name;
        rig.start(c.value);
        configureAndShow1234(888);
        ASSERT_EQ(rig.told.lines.size(), 1u);
        EXPECT_EQ(rig.told.lines[0],
                  rig.line(rig.chip0 + ", mapped to " + c.value + " by LPTDLL_PORTS",
                           GpioRig::untilThen(c.said)));
        EXPECT_EQ(chip.requests, 0) << "no line was asked for";
    }

    ParportTree tree;
    emu::GpioChips system;
    emu::GpioChip &chip = system.add(tree.device("gpiochip0"));
    chip.names = {{4, "GPIO4"}, {5, "GPIO5"}, {15, "LAST"}};
    lpt::FinderInputs in;
    in.paths = tree.paths(&system);
    in.ports = "lpt1=gpio:gpiochip0:GPIO5/GPIO4/0-3/6-10/LAST";
    in.virtualDirectory = tree.device("boards");
    const std::string text = lpt::describePorts(in).text;
    EXPECT_NE(text.find("lpt1 lines: D0 line 5 (GPIO5) free, D1 line 4 (GPIO4) free, D2 line 0 "
                        "free,"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(", C3 line 15 (LAST) free\n"), std::string::npos) << text;
}

// The pins carry what a PC port's would: D0-D7 as written, C0, C1 and C3
// inverted; reads come from the lines; the status register reads 0.
TEST(GpioPath, LinesCarryTheRegistersAsAPortsPinsDo)
{
    GpioRig rig;
    emu::GpioChip &chip = rig.system.add(rig.chip0);
    rig.start("gpio:gpiochip0:0-7/12-15");
    lpt::Driver &d = *rig.driver;
    d.write(888, 0xA5);
    d.write(890, 0x00);
    const std::map<unsigned, bool> levels{
        {0, 1}, {1, 0}, {2, 1},  {3, 0},  {4, 0},  {5, 1},
        {6, 0}, {7, 1}, {12, 1}, {13, 1}, {14, 0}, {15, 1},
    };
    EXPECT_EQ(chip.level, levels);
    EXPECT_EQ(d.read(888), 0xA5);
    EXPECT_EQ(d.read(890), 0x00);
    chip.level[0] = 0; // a line the hardware holds low reads low
    EXPECT_EQ(d.read(888), 0xA4);
    EXPECT_EQ(d.read(889), 0x00);
    d.write(890, 0x0F);
    EXPECT_EQ(chip.level[12], 0);
    EXPECT_EQ(chip.level[14], 1);
    const std::size_t changes = chip.changes.size();
    d.write(891, 0x55); // no register of a port: kept, no line moves
    d.write(889, 0x55);
    EXPECT_EQ(d.read(891), 0x55);
    EXPECT_EQ(chip.changes.size(), changes);
}

struct RecoveryCase {
    const char *name;
    const char *value;
    std::function<void(GpioRig &, emu::GpioChip &)> cause;
    std::function<std::string(const GpioRig &)> where;
    std::function<std::string(const GpioRig &)> told;
    std::function<void(GpioRig &, emu::GpioChip &)> fix;
};

TEST(GpioPath, EachCauseIsSaidOnceAndMendingItBringsTheLinesBack)
{
    const auto atChip0 = [](const GpioRig &r) {
        return r.chip0 + ", mapped to gpio:gpiochip0:0-11 by LPTDLL_PORTS";
    };
    const RecoveryCase cases[] = {
        {"a line held by another program", "gpio:gpiochip0:0-11",
         [](GpioRig &r, emu::GpioChip &c) {
             c.heldBy = {{3, "gpioset"}, {9, "gpioset"}};
             r.tree.addProcess(4242, "gpioset", r.chip0);
         },
         atChip0,
         [](const GpioRig &) {
             return std::string("line 3 (D3), line 9 (C1) held by 'gpioset' (gpioset, process "
                                "4242); close the program that holds them, or map other lines");
         },
         [](GpioRig &, emu::GpioChip &c) { c.heldBy.clear(); }},
        {"no permission", "gpio:gpiochip0:0-11",
         [](GpioRig &, emu::GpioChip &c) { c.permitted = false; }, atChip0,
         [](const GpioRig &) { return std::string("permission denied"); },
         [](GpioRig &, emu::GpioChip &c) { c.permitted = true; }},
        {"the Pi's wiring on a small chip", "gpio:gpiochip0", [](GpioRig &, emu::GpioChip &) {},
         [](const GpioRig &r) { return r.chip0 + ", mapped to gpio:gpiochip0 by LPTDLL_PORTS"; },
         [](const GpioRig &) {
             return std::string(
                 "gpiochip0 ('emulated gpio') has lines 0-15 only, not line 17 (D1), line 27 "
                 "(D2), line 22 (D3), line 19 (D7), line 26 (C0), line 23 (C1), line 24 (C2), "
                 "line 25 (C3); the Raspberry Pi's wiring does not fit it: map twelve of its "
                 "lines (lpt1=gpio:gpiochip0:0-11)");
         },
         [](GpioRig &, emu::GpioChip &c) { c.lines = 28; }},
        {"no chip of that label", "gpio:my adapter:0-11", [](GpioRig &, emu::GpioChip &) {},
         [](const GpioRig &) {
             return std::string("no device, mapped to gpio:my adapter:0-11 by LPTDLL_PORTS");
         },
         [](const GpioRig &r) {
             return "no GPIO chip labelled 'my adapter'; the machine's: " + r.chip0 +
                    " ('emulated gpio', 16 lines); name the chip and its lines "
                    "(lpt1=gpio:gpiochipN:LINES) (7segment-ports lists the chips and their lines)";
         },
         [](GpioRig &, emu::GpioChip &c) { c.label = "my adapter"; }},
        {"no such chip", "gpio:gpiochip1:0-11", [](GpioRig &, emu::GpioChip &) {},
         [](const GpioRig &r) {
             return r.tree.device("gpiochip1") + ", mapped to gpio:gpiochip1:0-11 by LPTDLL_PORTS";
         },
         [](const GpioRig &r) {
             return "no such GPIO chip; the machine's: " + r.chip0 +
                    " ('emulated gpio', 16 lines) (7segment-ports lists the chips and their lines)";
         },
         [](GpioRig &r, emu::GpioChip &) { r.system.add(r.tree.device("gpiochip1")); }},
    };
    for (const RecoveryCase &c : cases) {
        SCOPED_TRACE(c.name);
        GpioRig rig;
        emu::GpioChip &chip = rig.system.add(rig.chip0);
        c.cause(rig, chip);
        rig.start(c.value);
        configureAndShow1234(888);
        configureAndShow1234(888);
        for (int second = 0; second < 5; ++second) {
            rig.system.now += lpt::RetrySchedule::PeriodNs;
            RefreshDisplay();
        }
        ASSERT_EQ(rig.told.lines.size(), 1u);
        EXPECT_EQ(rig.told.lines[0].substr(0, rig.line(c.where(rig), c.told(rig)).size()),
                  rig.line(c.where(rig), c.told(rig)));
        EXPECT_NE(rig.told.lines[0].find(GpioRig::untilThen("")), std::string::npos);
        EXPECT_EQ(rig.system.openHandles(), 0u) << "a refusal keeps no descriptor";

        // Mended while the program runs: the configuration first, then whole passes.
        c.fix(rig, chip);
        rig.system.now += lpt::RetrySchedule::PeriodNs;
        RefreshDisplay();
        RefreshDisplay();
        ASSERT_EQ(rig.told.lines.size(), 2u);
        EXPECT_EQ(rig.told.lines[1], rig.line(c.where(rig).substr(0, 9) == "no device"
                                                  ? rig.chip0 + c.where(rig).substr(9)
                                                  : c.where(rig),
                                              "reached; from now on the writes go to the lines"));
        EXPECT_EQ(rig.system.openHandles(), 1u) << "the request, held";
        const std::string device = c.where(rig).substr(0, c.where(rig).find(','));
        const emu::GpioChip &driven =
            device == rig.tree.device("gpiochip1") ? rig.system.add(device) : chip;
        expectConfigurationThenPasses(linesOf({&driven}, mapping(c.value)).writes, 0, 2);
    }
}

// Taking the lines, at start and at every return, drives none of them while
// the request is refused, and raises the strobe only once every line is
// driven, alone, with the board not selected: whatever order the chip's
// driver makes a line an output in (level and direction together, direction
// first at what its latch held, or the level first), whatever the lines held
// before, and whatever the wiring, a board that reads D2 as a select first
// latches the configuration, and one that ignores D2 a take's bit
// set/reset command; then whole passes.
TEST(GpioPath, TakingTheLinesLatchesNothingTheProgramDidNotSend)
{
    using Order = emu::DriverOrder;
    const struct {
        const char *name;
        bool output, level;
    } befores[] = {
        {"inputs, latches low, as an adapter just plugged in", false, false},
        {"inputs, latches high", false, true},
        {"outputs high, as another program left them", true, true},
    };
    for (const Order order :
         {Order::Together, Order::DirectionThenValue, Order::ValueThenDirection})
        for (const auto &b : befores)
            for (const char *wiring : {"gpio:gpiochip0:0-11", "gpio:gpiochip0:15-8/0-3"}) {
                SCOPED_TRACE(std::string(b.name) + ", driver order " +
                             std::to_string(static_cast<int>(order)) + ", " + wiring);
                const lpt::GpioMapping map = mapping(wiring);
                LinesBefore before;
                const auto prepare = [&](emu::GpioChip &chip) {
                    chip.order = order;
                    for (unsigned line : map.lines) {
                        chip.output[line] = before.output[line] = b.output;
                        chip.level[line] = before.level[line] = b.level;
                    }
                };
                GpioRig rig;
                emu::GpioChip &chip = rig.system.add(rig.chip0);
                prepare(chip);
                // Another program holds D0 for two seconds.
                chip.heldBy[map.lines[0]] = "gpioset";
                rig.start(wiring);
                configureAndShow1234(888);
                for (int second = 0; second < 2; ++second) {
                    rig.system.now += lpt::RetrySchedule::PeriodNs;
                    RefreshDisplay();
                }
                EXPECT_TRUE(chip.changes.empty()) << "a refused request drove a line";
                chip.heldBy.clear();
                rig.system.now += lpt::RetrySchedule::PeriodNs;
                RefreshDisplay();
                RefreshDisplay();
                const auto expectTaken = [&](const emu::GpioChip &taken) {
                    for (const lines::Reading reading : lines::Readings) {
                        SCOPED_TRACE(lines::nameOf(reading));
                        const OnTheLines seen = linesOf({&taken}, map, before, reading);
                        EXPECT_EQ(seen.blindRises, std::vector<std::string>{});
                        EXPECT_EQ(seen.races, std::vector<std::string>{});
                        const std::size_t leading = takenLeading(seen.writes);
                        if (reading == lines::Reading::Select)
                            EXPECT_EQ(leading, 0u);
                        else
                            EXPECT_TRUE(leading == 1 || leading == 2) << leading;
                        expectConfigurationThenPasses(seen.writes, leading, 2);
                    }
                };
                expectTaken(chip);

                // Unplugged, and back as a new chip at another number.
                rig.system.unplug(rig.chip0);
                RefreshDisplay();
                emu::GpioChip &back = rig.system.add(rig.tree.device("gpiochip1"));
                prepare(back);
                rig.system.now += lpt::RetrySchedule::PeriodNs;
                RefreshDisplay();
                RefreshDisplay();
                expectTaken(back);
                EXPECT_EQ(rig.told.lines.size(), 4u) << "held, reached, gone, reached";
            }
}

// A port mapped to a chip by its number does not drive another chip that
// takes the number while the one it was on is nowhere: its lines may be
// wired to anything. It is said, and the chip waited for, whether the other
// has the map's lines or too few of them; then followed by its label.
TEST(GpioPath, AnotherChipAtTheNumberIsLeftAlone)
{
    const struct {
        const char *label;
        unsigned lines;
    } others[] = {{"pinctrl-bcm2711", 58}, {"tca6408", 8}};
    for (const auto &o : others) {
        SCOPED_TRACE(o.label);
        GpioRig rig;
        rig.system.add(rig.chip0).label = "viperboard gpio a";
        rig.start("gpio:gpiochip0:0-11");
        configureAndShow1234(888);
        rig.system.unplug(rig.chip0);
        RefreshDisplay();
        emu::GpioChip &other = rig.system.add(rig.chip0);
        other.label = o.label;
        other.lines = o.lines;
        for (int second = 0; second < 3; ++second) {
            rig.system.now += lpt::RetrySchedule::PeriodNs;
            RefreshDisplay();
        }
        EXPECT_TRUE(other.changes.empty());
        EXPECT_EQ(other.requests, 0);
        ASSERT_EQ(rig.told.lines.size(), 2u);
        EXPECT_EQ(rig.told.lines[1],
                  rig.line(rig.chip0 + ", mapped to gpio:gpiochip0:0-11 by LPTDLL_PORTS",
                           GpioRig::untilThen("gpiochip0 is now '" + std::string(o.label) +
                                              "', not 'viperboard gpio a'; the lines are left "
                                              "alone until 'viperboard gpio a' is back")));
        emu::GpioChip &back = rig.system.add(rig.tree.device("gpiochip1"));
        back.label = "viperboard gpio a";
        rig.system.now += lpt::RetrySchedule::PeriodNs;
        RefreshDisplay();
        RefreshDisplay();
        ASSERT_EQ(rig.told.lines.size(), 3u);
        EXPECT_NE(rig.told.lines[2].find("reached ('viperboard gpio a' is back as gpiochip1)"),
                  std::string::npos)
            << rig.told.lines[2];
        EXPECT_TRUE(other.changes.empty());
        expectConfigurationThenPasses(linesOf({&back}, mapping("gpio:gpiochip0:0-11")).writes, 0,
                                      2);
    }
}

// An adapter unplugged while the program runs and plugged in again: said once,
// the lines taken again, and the board configured before its next pass. Linux
// gives it another number (its old one stays taken while lines were
// requested on it): it is followed by its label.
TEST(GpioPath, AnAdapterUnpluggedAndBackIsReachedAnew)
{
    GpioRig rig;
    rig.system.add(rig.chip0);
    rig.start("gpio:gpiochip0:0-11");
    configureAndShow1234(888);
    rig.system.unplug(rig.chip0);
    for (int second = 0; second < 3; ++second) {
        RefreshDisplay();
        rig.system.now += lpt::RetrySchedule::PeriodNs;
    }
    ASSERT_EQ(rig.told.lines.size(), 1u);
    EXPECT_EQ(rig.told.lines[0],
              rig.line(rig.chip0 + ", mapped to gpio:gpiochip0:0-11 by LPTDLL_PORTS",
                       GpioRig::untilThen("the GPIO chip went away (an adapter unplugged?); plug "
                                          "it in again")));
    EXPECT_EQ(rig.system.openHandles(), 0u);

    rig.system.add(rig.tree.device("gpiochip1")).label = "another chip";
    emu::GpioChip &back = rig.system.add(rig.tree.device("gpiochip2"));
    rig.system.now += lpt::RetrySchedule::PeriodNs;
    RefreshDisplay();
    RefreshDisplay();
    ASSERT_EQ(rig.told.lines.size(), 2u);
    EXPECT_EQ(
        rig.told.lines[1],
        rig.line(rig.tree.device("gpiochip2") + ", mapped to gpio:gpiochip0:0-11 by LPTDLL_PORTS",
                 "reached ('emulated gpio' is back as gpiochip2); from now on the writes "
                 "go to the lines"));
    // The request gives the lines the levels last written (D3 before D2), so
    // the board latches nothing until the configuration.
    const auto writes =
        linesOf({&rig.system.unplugged().front(), &back}, mapping("gpio:gpiochip0:0-11")).writes;
    const std::size_t before = ConfigureAndPassOf1234.size();
    ASSERT_GT(writes.size(), before);
    expectConfigurationThenPasses(std::vector(writes.begin() + before, writes.end()), 0, 2);
}

// LPTDLL_MIRROR=virtual: the board beside the lines gets what the lines got,
// the take among it, whatever it makes of D2.
TEST(GpioPath, MirrorBoardReceivesWhatTheLinesReceive)
{
    for (const lines::Reading reading : lines::Readings) {
        SCOPED_TRACE(lines::nameOf(reading));
        GpioRig rig;
        emu::GpioChip &chip = rig.system.add(rig.chip0);
        rig.start("gpio:gpiochip0:0-11", true);
        const auto board = keepingBoard(rig.tree.device("boards"), reading);
        ASSERT_TRUE(board);
        configureAndShow1234(888);
        const auto onTheLines =
            linesOf({&chip}, mapping("gpio:gpiochip0:0-11"), {}, reading).writes;
        EXPECT_EQ(onTheLines.size(), ConfigureAndPassOf1234.size() + takenLeading(onTheLines));
        EXPECT_EQ(takeWritesUntil(*board, onTheLines.size()), onTheLines);
        EXPECT_EQ(board->snapshot(vwire::monotonicNs()).mirrorOf,
                  std::string("gpio:gpiochip0:0-11").substr(0, vwire::MirrorNameSize));
        board->stop();
    }
}

// Another backend named for a port mapped onto GPIO lines says it cannot reach them.
TEST(GpioPath, PortBackendsRefuseGpioLines)
{
    for (const char *backend : {"ppdev", "direct"}) {
        SCOPED_TRACE(backend);
        GpioRig rig;
        emu::GpioChip &chip = rig.system.add(rig.chip0);
        rig.start("gpio:gpiochip0:0-11", false, backend);
        configureAndShow1234(888);
        ASSERT_EQ(rig.told.lines.size(), 1u);
        EXPECT_EQ(rig.told.lines[0],
                  rig.line("no device, mapped to gpio:gpiochip0:0-11 by LPTDLL_PORTS",
                           std::string("the ") + backend +
                               " backend reaches parallel ports, not GPIO lines; unset "
                               "LPTDLL_BACKEND (or set it to gpio) to drive them"));
        EXPECT_TRUE(chip.changes.empty());
    }
}

// A chip that fails as a pulled adapter does, at whichever call it is pulled
// in, is said to have gone away (with the machine's chips where its node is
// gone); permission and other failures each are causes of their own, so a
// second one is said too; a line equal to the chip's count is past its end.
TEST(GpioPath, EachFailureOfTheChipIsSaidForWhatItIs)
{
    const auto atChip0 = [](const GpioRig &r) {
        return r.chip0 + ", mapped to gpio:gpiochip0:0-11 by LPTDLL_PORTS";
    };
    const char *const Gone = "the GPIO chip went away (an adapter unplugged?); plug it in again";
    const struct {
        const char *name;
        const char *value;
        std::function<void(emu::GpioChip &)> cause;
        std::vector<std::function<std::string(const GpioRig &)>> told;
        std::function<void(GpioRig &, emu::GpioChip &)> then = {}; // a second second
    } cases[] = {
        {"pulled before the line request",
         "gpio:gpiochip0:0-11",
         [](emu::GpioChip &c) { c.failing[GPIO_V2_GET_LINE_IOCTL] = ENODEV; },
         {[&](const GpioRig &r) { return r.line(atChip0(r), Gone); }}},
        // Between the request and the outputs: the chip went, not the
        // lines refused; its node going next is the same unplug.
        {"pulled before the lines are made outputs",
         "gpio:gpiochip0:0-11",
         [](emu::GpioChip &c) { c.failing[GPIO_V2_LINE_SET_CONFIG_IOCTL] = ENODEV; },
         {[&](const GpioRig &r) { return r.line(atChip0(r), Gone); }},
         [](GpioRig &r, emu::GpioChip &) { r.system.unplug(r.chip0); }},
        // Then its node goes too: the same unplug, not said again.
        {"pulled before its information",
         "gpio:gpiochip0:0-11",
         [](emu::GpioChip &c) { c.failing[GPIO_GET_CHIPINFO_IOCTL] = ENODEV; },
         {[&](const GpioRig &r) { return r.line(atChip0(r), Gone); }},
         [](GpioRig &r, emu::GpioChip &) { r.system.unplug(r.chip0); }},
        {"pulled before its open",
         "gpio:gpiochip0:0-11",
         [](emu::GpioChip &c) { c.openError = ENODEV; },
         {[&](const GpioRig &r) {
             return r.line(atChip0(r), "no such GPIO chip; the machine's: " + r.chip0 +
                                           " (not readable) (7segment-ports lists the chips and "
                                           "their lines)");
         }}},
        {"EPERM, then an I/O error",
         "gpio:gpiochip0:0-11",
         [](emu::GpioChip &c) { c.openError = EPERM; },
         {[&](const GpioRig &r) { return r.line(atChip0(r), "permission denied"); },
          [&](const GpioRig &r) { return r.line(atChip0(r), "cannot open: Input/output error"); }},
         [](GpioRig &, emu::GpioChip &c) { c.openError = EIO; }},
        {"a chip of no lines",
         "gpio:gpiochip0:0-11",
         [](emu::GpioChip &c) { c.lines = 0; },
         {[&](const GpioRig &r) {
             return r.line(
                 atChip0(r),
                 "gpiochip0 ('emulated gpio') has no lines, not line 0 (D0), line 1 (D1)");
         }}},
        // Granted, but with a descriptor that is no request: not reached, and
        // said once, however often it is tried.
        {"a request that is none",
         "gpio:gpiochip0:0-11",
         [](emu::GpioChip &c) { c.requestsAreNoRequests = true; },
         {[&](const GpioRig &r) {
             return r.line(atChip0(r), "the lines could not be made outputs "
                                       "(GPIO_V2_LINE_SET_CONFIG: Inappropriate ioctl for device)");
         }},
         [](GpioRig &r, emu::GpioChip &) {
             for (int second = 0; second < 3; ++second) {
                 r.system.now += lpt::RetrySchedule::PeriodNs;
                 RefreshDisplay();
             }
         }},
        {"a line at the chip's count",
         "gpio:gpiochip0:5-16",
         [](emu::GpioChip &) {},
         {[](const GpioRig &r) {
             return r.line(r.chip0 + ", mapped to gpio:gpiochip0:5-16 by LPTDLL_PORTS",
                           "gpiochip0 ('emulated gpio') has lines 0-15 only, not line 16 (C3); "
                           "map twelve of its lines (lpt1=gpio:gpiochip0:0-11)");
         }}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        GpioRig rig;
        emu::GpioChip &chip = rig.system.add(rig.chip0);
        c.cause(chip);
        rig.start(c.value);
        configureAndShow1234(888);
        rig.system.now += lpt::RetrySchedule::PeriodNs;
        RefreshDisplay();
        if (c.then) {
            c.then(rig, chip);
            rig.system.now += lpt::RetrySchedule::PeriodNs;
            RefreshDisplay();
        }
        ASSERT_EQ(rig.told.lines.size(), c.told.size()) << ::testing::PrintToString(rig.told.lines);
        for (std::size_t i = 0; i < c.told.size(); ++i) {
            const std::string told = c.told[i](rig);
            EXPECT_EQ(rig.told.lines[i].substr(0, told.size()), told);
        }
        EXPECT_EQ(rig.system.openHandles(), 0u);
    }
}

// Nodes named like chips that are not: listed as nothing, and no trouble.
TEST(GpioPath, NodesThatAreNoChipsAreLeftOut)
{
    ParportTree tree;
    emu::GpioChips system;
    system.add(tree.device("gpiochip3")).label = "adapter";
    for (const char *name : {"gpiochip", "gpiochipX", "gpiochip1a"})
        std::ofstream(tree.device(name)) << "";
    const auto chips = lpt::listGpioChips(tree.paths(&system));
    ASSERT_EQ(chips.size(), 1u);
    EXPECT_EQ(chips[0].chip.label, "adapter");
}

// The emulated chip against the table the real-kernel test holds Linux's
// gpiolib and the viperboard's gpio b to.
TEST(GpioPath, TheEmulatedChipFollowsTheFactsOfTheRealOne)
{
    ParportTree tree;
    emu::GpioChips system;
    emu::GpioChip &chip = system.add(tree.device("gpiochip1"));
    chip.label = "viperboard gpio b";
    chip.order = emu::DriverOrder::DirectionThenValue;
    std::size_t seen = 0;
    const auto found = gpiofacts::run(system, tree.device("gpiochip1"), [&] {
        std::vector<std::pair<unsigned, int>> changes;
        for (; seen < chip.changes.size(); ++seen)
            changes.emplace_back(chip.changes[seen].line,
                                 chip.changes[seen].driven ? int{chip.changes[seen].level} : -1);
        return changes;
    });
    ASSERT_EQ(found.size(), std::size(gpiofacts::Facts));
    for (std::size_t i = 0; i < found.size(); ++i)
        EXPECT_EQ(found[i], std::pair(std::string(gpiofacts::Facts[i].name),
                                      std::string(gpiofacts::Facts[i].result)));
    EXPECT_EQ(system.openHandles(), 0u);
}

TEST(GpioFinder, ListsTheChipsAndEachMappedLine)
{
    ParportTree tree;
    emu::GpioChips system;
    emu::GpioChip &a = system.add(tree.device("gpiochip0"));
    a.label = "viperboard gpio a";
    a.heldBy = {{10, "gpioset"}};
    system.add(tree.device("gpiochip10")).permitted = false;
    system.add(tree.device("gpiochip2")).label = "viperboard gpio b";
    lpt::FinderInputs in;
    in.paths = tree.paths(&system);
    in.ports = "lpt1=gpio:gpiochip0:0-11,lpt2=gpio:gpiochip2:11-0";
    in.virtualDirectory = tree.device("boards");
    const lpt::PortReport report = lpt::describePorts(in);
    std::vector<std::string> lines;
    for (std::size_t at = 0, next; at < report.text.size(); at = next + 1) {
        next = report.text.find('\n', at);
        lines.push_back(report.text.substr(at, next - at));
    }
    ASSERT_GE(lines.size(), 9u) << report.text;
    const std::string group = lpt::deviceGroup(tree.device("gpiochip0")).value_or("?");
    EXPECT_EQ(lines[1], tree.device("gpiochip0") + "  'viperboard gpio a'  16 lines  group " +
                            group + "  ready: this user can open it");
    EXPECT_EQ(lines[2], tree.device("gpiochip2") + "  'viperboard gpio b'  16 lines  group " +
                            group + "  ready: this user can open it");
    const std::string closed =
        tree.device("gpiochip10") + "  -  group " + group + "  permission denied";
    EXPECT_EQ(lines[3].substr(0, closed.size()), closed);
    EXPECT_EQ(lines[4], "no FTDI chips: none on USB");
    EXPECT_EQ(lines[5], "lpt1 (0x378): GPIO lines, mapped to gpio:gpiochip0:0-11 by "
                        "LPTDLL_PORTS; backend gpio: line 10 (C2) held by 'gpioset' on " +
                            tree.device("gpiochip0"));
    EXPECT_EQ(lines[6], "  lpt1 lines: D0 line 0 free, D1 line 1 free, D2 line 2 free, D3 line 3 "
                        "free, D4 line 4 free, D5 line 5 free, D6 line 6 free, D7 line 7 free, "
                        "C0 line 8 free, C1 line 9 free, C2 line 10 held by 'gpioset', C3 line "
                        "11 free");
    EXPECT_EQ(lines[7], "lpt2 (0x278): GPIO lines, mapped to gpio:gpiochip2:11-0 by "
                        "LPTDLL_PORTS; backend gpio: the 12 lines of " +
                            tree.device("gpiochip2") + " ('viperboard gpio b', 16 lines) are free");
    EXPECT_FALSE(report.allReachable);
    ASSERT_EQ(report.lpts.size(), 2u);
    EXPECT_FALSE(report.lpts[0].reachable);
    EXPECT_TRUE(report.lpts[1].reachable);
    EXPECT_EQ(system.openHandles(), 0u);
}

// A Raspberry Pi's header with no map: listed once however many links name
// it (Raspberry Pi OS's gpiochip4 on a Pi 5), and the line that keeps lpt1 on
// it; a map through the link reaches the chip; no line is offered once lpt1
// is on a chip, and none where the machine has no chip at all.
TEST(GpioFinder, OffersThePisHeaderOnceThroughItsLinks)
{
    ParportTree tree;
    emu::GpioChips system;
    emu::GpioChip &header = system.add(tree.device("gpiochip0"));
    header.label = "pinctrl-rp1";
    header.lines = 54;
    std::filesystem::create_symlink(tree.device("gpiochip0"), tree.device("gpiochip4"));
    system.add(tree.device("gpiochip10")).label = "viperboard gpio a";
    lpt::FinderInputs in;
    in.paths = tree.paths(&system);
    in.virtualDirectory = tree.device("boards");
    in.userSettingsFile = "/home/pi/.config/7segment/ports.conf";
    const std::string text = lpt::describePorts(in).text;
    const std::string group = lpt::deviceGroup(tree.device("gpiochip0")).value_or("?");
    EXPECT_NE(text.find("\n" + tree.device("gpiochip0") + " (also " + tree.device("gpiochip4") +
                        ")  'pinctrl-rp1'  54 lines  group " + group +
                        "  ready: this user can open it\n" + tree.device("gpiochip10") + "  "),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find(tree.device("gpiochip4") + "  "), std::string::npos) << text;
    EXPECT_NE(text.find("\nlpt1 can be kept on " + tree.device("gpiochip0") +
                        " ('pinctrl-rp1', the Raspberry Pi's header): add the line 'lpt1 = gpio' "
                        "to /home/pi/.config/7segment/ports.conf, or run 7segment-ports --keep "
                        "lpt1=gpio\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("can be kept on " + tree.device("gpiochip10")), std::string::npos);

    in.ports = "lpt1=gpio:gpiochip4:0-11";
    const lpt::PortReport mapped = lpt::describePorts(in);
    EXPECT_NE(mapped.text.find("backend gpio: the 12 lines of " + tree.device("gpiochip4") +
                               " ('pinctrl-rp1', 54 lines) are free"),
              std::string::npos)
        << mapped.text;
    EXPECT_TRUE(mapped.lpts.at(0).reachable);
    EXPECT_EQ(mapped.text.find("can be kept"), std::string::npos) << mapped.text;

    ParportTree bare;
    in.paths = bare.paths(&system);
    EXPECT_NE(
        lpt::describePorts(in).text.find("\nno GPIO chips: none in " + bare.dev().string() + "\n"),
        std::string::npos);
}

} // namespace
