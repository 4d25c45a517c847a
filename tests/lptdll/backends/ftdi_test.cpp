// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// A port on an FTDI chip's MPSSE, end to end against emulated chips: what a
// board wired to ADBUS and ACBUS latches; each cause of refusal said once and
// mended while the program runs; the chip unplugged and back; the finder.
#include "boardserver.h"
#include "display.h"
#include "driverrig.h"
#include "emuftdi.h"
#include "finder.h"
#include "writecycle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

namespace {

using namespace rig;

// Device nodes this user may not open (EACCES), or that fail otherwise; the
// others are the tree's files. The descriptors left open are counted.
class Nodes final : public lpt::DeviceSystem {
public:
    int open(const char *path, int flags) override
    {
        if (denied.count(path)) {
            errno = EACCES;
            return -1;
        }
        if (const auto it = failing.find(path); it != failing.end()) {
            errno = it->second;
            return -1;
        }
        const int fd = lpt::DeviceSystem::open(path, flags);
        open_ += fd >= 0;
        return fd;
    }
    int close(int fd) override
    {
        --open_;
        return lpt::DeviceSystem::close(fd);
    }
    int openNow() const { return open_; }
    std::set<std::string> denied;
    std::map<std::string, int> failing;

private:
    int open_ = 0;
};

// What a board on a channel's xDBUS0-7 (D0-D7) and xCBUS0-3 (C0-C3) latches,
// on a reading of D2, from the pins as they were before: inputs pulled up,
// unless another program left them otherwise.
lines::Decoded decodedOn(const emu::Ftdi &chip, lines::Reading reading = lines::Reading::Select,
                         char channel = 'A', emu::FtdiPins before = {})
{
    emu::Ftdi was;
    was.pins[channel] = before;
    return lines::decode(emu::boardLines(chip, channel), reading, emu::boardState(was, channel));
}

std::vector<RegisterWrite> boardOn(const emu::Ftdi &chip, char channel = 'A')
{
    return writesOf(decodedOn(chip, lines::Reading::Select, channel).latches);
}

struct FtdiRig {
    ParportTree tree;
    Nodes nodes;
    emu::FtdiChips chips;
    Told told;
    std::unique_ptr<lpt::FtdiSystem> seam; // a seam of the test's own, where it has one
    std::unique_ptr<lpt::Driver> driver;   // gone before the seam its port holds a handle of

    // An FTDI chip as sysfs lists it, an interface a channel, and its usbfs node.
    std::string plugIn(const std::string &name, const char *product, unsigned bus, unsigned device,
                       const std::string &serial, const char *driverName = "",
                       const char *release = "")
    {
        const std::string p = product;
        const unsigned channels = p == "6010" ? 2 : p == "6011" ? 4 : 1;
        return tree.addFtdiChip(name, product, bus, device, serial, driverName, release, channels);
    }
    void start(const char *value, lpt::FtdiSystem *system = nullptr, bool mirror = false)
    {
        std::string why;
        lpt::PortMapping m{0x378, {}, 0, {}, lpt::parseFtdiMapping(value, why)};
        lpt::DriverContext context{
            tree.paths(&nodes), told.reporter, tree.device("boards"), {m}, mirror};
        context.ftdi = system ? system : &chips;
        driver = std::make_unique<lpt::Driver>(lpt::backendNamed("auto"), std::move(context));
        useDriver(driver.get());
    }
    std::string line(const std::string &where, const std::string &what) const
    {
        return "lptdll: parallel port 0x378 (" + where + "): " + what;
    }
};

const char *const UntilThen =
    "; until then it is treated as a port with nothing attached, and tried again every second";

TEST(FtdiPath, TheBoardLatchesWhatAParallelPortWouldGiveIt)
{
    FtdiRig rig;
    rig.plugIn("1-2", "6014", 1, 2, "FT1Z2X3Y");
    emu::Ftdi &chip = rig.chips.add(1, 2);
    rig.start("ftdi");
    configureAndShow1234(888);
    EXPECT_EQ(boardOn(chip), ConfigureAndPassOf1234);
    EXPECT_TRUE(rig.told.lines.empty()) << rig.told.lines.front();
    // Four commands set the lines as the chip is taken, then one for each
    // write of the data or control register: 4 + 1 a cycle.
    EXPECT_EQ(chip.levels.size(), 4u + 5 * ConfigureAndPassOf1234.size());
    EXPECT_EQ(chip.unknown, 0) << "every command one of AN108's";
    EXPECT_EQ(chip.channel, 'A');
    EXPECT_EQ(rig.driver->read(888), chip.levels.back().first) << "the levels last set";
    EXPECT_EQ(rig.driver->read(889), 0x00);
    // The control register reads its four lines, as on every backend.
    rig.driver->write(890, 0xFF);
    EXPECT_EQ(rig.driver->read(890), 0x0F);
}

// Another program may have left the pins anyhow, the strobe low under the
// select among them: taking the chip latches nothing a board could mind,
// whatever it makes of D2 and in whatever order it sees a command's pins
// change (no strobe rises in a command that moves other lines, the select's
// fall among them): where D2 is a select the board's first latch is the
// configuration, where it is ignored the take's bit set/reset command.
TEST(FtdiPath, TakingAChipLeftMidCycleLatchesNothing)
{
    for (const emu::FtdiPins before :
         {emu::FtdiPins{0x0004, 0x0FFF}, emu::FtdiPins{0x0FF4, 0x0FFF}, emu::FtdiPins{}}) {
        SCOPED_TRACE(before.level);
        FtdiRig rig;
        rig.plugIn("1-2", "6014", 1, 2, "A1");
        emu::Ftdi &chip = rig.chips.add(1, 2);
        chip.pins['A'] = before;
        rig.start("ftdi");
        configureAndShow1234(888);
        for (const lines::Reading reading : lines::Readings) {
            SCOPED_TRACE(lines::nameOf(reading));
            const lines::Decoded d = decodedOn(chip, reading, 'A', before);
            EXPECT_EQ(d.races, std::vector<std::size_t>{});
            EXPECT_EQ(d.blindRises, std::vector<std::size_t>{});
            std::vector<RegisterWrite> expected = ConfigureAndPassOf1234;
            if (reading == lines::Reading::Ignored)
                expected.insert(expected.begin(), TakenLatch);
            EXPECT_EQ(writesOf(d.latches), expected);
        }
    }
}

// LPTDLL_MIRROR=virtual: the board beside the chip gets what its pins got,
// the take among it, whatever it makes of D2.
TEST(FtdiPath, MirrorBoardReceivesWhatThePinsReceive)
{
    for (const lines::Reading reading : lines::Readings) {
        SCOPED_TRACE(lines::nameOf(reading));
        FtdiRig rig;
        rig.plugIn("1-2", "6010", 1, 2, "A1", "", "0700");
        emu::Ftdi &chip = rig.chips.add(1, 2);
        rig.start("ftdi:serial=A1:B", nullptr, true);
        const auto board = keepingBoard(rig.tree.device("boards"), reading);
        ASSERT_TRUE(board);
        configureAndShow1234(888);
        const auto onThePins = writesOf(decodedOn(chip, reading, 'B').latches);
        EXPECT_EQ(onThePins.size(), ConfigureAndPassOf1234.size() + takenLeading(onThePins));
        EXPECT_EQ(takeWritesUntil(*board, onThePins.size()), onThePins);
        board->stop();
    }
}

// With two chips on one bus, the one at BUS:DEVICE is driven, not its neighbour.
TEST(FtdiPath, APlaceNamesOneChip)
{
    FtdiRig rig;
    rig.plugIn("1-2", "6014", 1, 2, "A1");
    rig.plugIn("1-3", "6014", 1, 3, "B2");
    emu::Ftdi &two = rig.chips.add(1, 2);
    emu::Ftdi &three = rig.chips.add(1, 3);
    rig.start("ftdi:1:3");
    configureAndShow1234(888);
    EXPECT_TRUE(two.levels.empty());
    EXPECT_EQ(boardOn(three), ConfigureAndPassOf1234);
}

struct RecoveryCase {
    const char *name;
    const char *value;
    std::function<void(FtdiRig &, emu::Ftdi &, const std::string &node)> cause;
    const char *where; // after the chip as it is shown, or the whole where
    std::function<std::string(const FtdiRig &, const std::string &node)> told;
    std::function<void(FtdiRig &, emu::Ftdi &, const std::string &node)> fix;
};

TEST(FtdiPath, EachCauseIsSaidOnceAndMendingItBringsTheChipBack)
{
    const RecoveryCase cases[] = {
        {"another program holds it", "ftdi",
         [](FtdiRig &r, emu::Ftdi &c, const std::string &node) {
             c.held = true;
             r.tree.addProcess(4242, "openocd", node);
         },
         "FT232H FT1Z2X3Y at 1:2",
         [](const FtdiRig &, const std::string &) {
             return std::string("in use by another program (openocd, process 4242); close it");
         },
         [](FtdiRig &, emu::Ftdi &c, const std::string &) { c.held = false; }},
        {"no permission", "ftdi:serial=FT1Z2X3Y",
         [](FtdiRig &r, emu::Ftdi &, const std::string &node) { r.nodes.denied.insert(node); },
         "FT232H FT1Z2X3Y at 1:2",
         [](const FtdiRig &, const std::string &) { return std::string("permission denied"); },
         [](FtdiRig &r, emu::Ftdi &, const std::string &node) { r.nodes.denied.erase(node); }},
        {"unplugged before the start", "ftdi:1:2",
         [](FtdiRig &r, emu::Ftdi &c, const std::string &) {
             c.present = false;
             std::filesystem::remove_all(r.tree.usb() / "1-2");
         },
         "no device, mapped to ftdi:1:2 by LPTDLL_PORTS",
         [](const FtdiRig &, const std::string &) {
             return std::string("no FTDI chip at 1:2 (none is plugged in); plug it in, or map "
                                "another (7segment-ports lists the chips)");
         },
         [](FtdiRig &r, emu::Ftdi &c, const std::string &) {
             c.present = true;
             r.plugIn("1-2", "6014", 1, 2, "FT1Z2X3Y");
         }},
    };
    for (const RecoveryCase &c : cases) {
        SCOPED_TRACE(c.name);
        FtdiRig rig;
        const std::string node = rig.plugIn("1-2", "6014", 1, 2, "FT1Z2X3Y");
        emu::Ftdi &chip = rig.chips.add(1, 2);
        c.cause(rig, chip, node);
        rig.start(c.value);
        configureAndShow1234(888);
        for (int second = 0; second < 3; ++second) {
            rig.chips.now += lpt::RetrySchedule::PeriodNs;
            RefreshDisplay();
        }
        const std::string where = std::string(c.where).rfind("no device", 0) == 0
                                      ? c.where
                                      : std::string(c.where) + " (" + node + "), mapped to " +
                                            c.value + " by LPTDLL_PORTS";
        ASSERT_EQ(rig.told.lines.size(), 1u) << rig.told.lines.back();
        const std::string told = rig.line(where, c.told(rig, node));
        EXPECT_EQ(rig.told.lines[0].substr(0, told.size()), told);
        EXPECT_NE(rig.told.lines[0].find(UntilThen), std::string::npos);
        EXPECT_EQ(rig.chips.openHandles(), 0u);
        EXPECT_EQ(rig.nodes.openNow(), 0) << "a refusal keeps no descriptor of the node";
        EXPECT_TRUE(chip.levels.empty());

        c.fix(rig, chip, node);
        rig.chips.now += lpt::RetrySchedule::PeriodNs;
        RefreshDisplay();
        RefreshDisplay();
        ASSERT_EQ(rig.told.lines.size(), 2u);
        EXPECT_EQ(rig.told.lines[1],
                  rig.line("FT232H FT1Z2X3Y at 1:2 (" + node + "), mapped to " + c.value +
                               " by LPTDLL_PORTS",
                           "reached; from now on the writes go to the chip's lines"));
        auto writes = boardOn(chip);
        std::vector<RegisterWrite> expected = ConfigureAndPassOf1234;
        expected.insert(expected.end(), ConfigureAndPassOf1234.begin() + 1,
                        ConfigureAndPassOf1234.end());
        EXPECT_EQ(writes, expected) << "the configuration first, then whole passes";
    }
}

// Unplugged while the program runs, and back: said once, configured first.
// sysfs may list the chip a moment after its node is gone (ENODEV): that is
// the same unplug, not a second cause.
TEST(FtdiPath, AChipUnpluggedAndBackIsReachedAnew)
{
    FtdiRig rig;
    const std::string node = rig.plugIn("1-2", "6014", 1, 2, "");
    emu::Ftdi &chip = rig.chips.add(1, 2);
    rig.start("ftdi");
    configureAndShow1234(888);
    chip.present = false;
    rig.nodes.failing[node] = ENODEV;
    for (int second = 0; second < 3; ++second) {
        RefreshDisplay();
        rig.chips.now += lpt::RetrySchedule::PeriodNs;
    }
    ASSERT_EQ(rig.told.lines.size(), 1u) << rig.told.lines.back();
    EXPECT_NE(rig.told.lines[0].find("the FTDI chip went away (unplugged?); plug it in again"),
              std::string::npos)
        << rig.told.lines[0];
    const std::size_t before = chip.changes.size();
    const lines::State pins = emu::boardState(chip, 'A');
    chip.present = true;
    rig.nodes.failing.clear();
    rig.chips.now += lpt::RetrySchedule::PeriodNs;
    RefreshDisplay();
    ASSERT_EQ(rig.told.lines.size(), 2u);
    EXPECT_EQ(
        writesOf(lines::decode(emu::boardLines(chip, 'A', before), lines::Reading::Select, pins)
                     .latches),
        ConfigureAndPassOf1234);
}

// A write the chip does not take while its node is still there (a transfer
// timed out) is no unplug: it is said as the failed write it is.
TEST(FtdiPath, AWriteRefusedWhileTheChipIsThereIsNoUnplug)
{
    FtdiRig rig;
    rig.plugIn("1-2", "6014", 1, 2, "");
    emu::Ftdi &chip = rig.chips.add(1, 2);
    rig.start("ftdi");
    configureAndShow1234(888);
    chip.present = false; // every write fails; the node stays
    RefreshDisplay();
    ASSERT_EQ(rig.told.lines.size(), 1u);
    EXPECT_NE(rig.told.lines[0].find("the chip did not take a write (ftdi_write_data: -1)"),
              std::string::npos)
        << rig.told.lines[0];
}

TEST(FtdiPath, ChipsThatCannotDriveTheBoardAreSaidSo)
{
    const struct {
        const char *name;
        const char *product;
        const char *value;
        const char *told;
        const char *release;
    } cases[] = {
        {"an FT232R", "6001", "ftdi:serial=A1",
         "an FT232R cannot drive the board: its bit-bang mode has 8 lines, no MPSSE, not the 12 "
         "the board needs; an FT232H or FT2232H will do",
         "0600"},
        // Channels A and B have an MPSSE, but of 8 lines each.
        {"an FT4232H", "6011", "ftdi:serial=A1",
         "an FT4232H cannot drive the board: its MPSSE channels have 8 lines each and no high "
         "byte, not the 12 the board needs; an FT232H or FT2232H will do",
         "0800"},
        {"an FT4232H, unnamed", "6011", "ftdi",
         "no FTDI chip that can drive the board matches (the machine's: FT4232H A1 at 1:2 (",
         "0800"},
        {"an FT232H's channel B", "6014", "ftdi:serial=A1:B",
         "the FT232H has the board's twelve lines on channel A only, not on B", "0900"},
        // The same product as an FT2232H, told apart by its release.
        {"an FT2232D's channel B", "6010", "ftdi:serial=A1:B",
         "the FT2232C/D has the board's twelve lines on channel A only, not on B", "0500"},
        {"an FT232R, unnamed", "6001", "ftdi",
         "no FTDI chip that can drive the board matches (the machine's: FT232R A1 at 1:2 (",
         "0600"},
        // A channel the chip lacks is said so however the chip is named.
        {"an FT232H's channel B, by its place", "6014", "ftdi:1:2:B",
         "the FT232H has the board's twelve lines on channel A only, not on B", "0900"},
        {"an FT2232D's channel B, unnamed", "6010", "ftdi:B",
         "the FT2232C/D has the board's twelve lines on channel A only, not on B", "0500"},
        {"an FT232H's channel B, unnamed", "6014", "ftdi:B",
         "the FT232H has the board's twelve lines on channel A only, not on B", "0900"},
        {"an FT2232D's channel B, by its model", "6010", "ftdi:2232d:B",
         "the FT2232C/D has the board's twelve lines on channel A only, not on B", "0500"},
        {"an FT-X", "6015", "ftdi:serial=A1",
         "an FT-X cannot drive the board: its bit-bang mode has 8 lines, no MPSSE, not the 12 the "
         "board needs; an FT232H or FT2232H will do",
         "1000"},
        // An FT2232 of another release may be either kind, or neither.
        {"an FT2232 of a release unknown", "6010", "ftdi:serial=A1",
         "the FT2232 is left alone: this driver does not know an FT2232 of release 0800 (an "
         "FT2232C/D is release 0500, an FT2232H 0700); an FT232H or FT2232H will do",
         "0800"},
        {"an FT2232 of a release unknown, unnamed", "6010", "ftdi",
         "no FTDI chip that can drive the board matches (the machine's: FT2232 A1 at 1:2 (",
         "0800"},
        // A BUS:DEVICE the chip has left: the chip that may be it, and the map
        // that keeps it wherever it is plugged in.
        {"a place the chip has left", "6014", "ftdi:1:4",
         "no FTDI chip at 1:4 (the machine's: FT232H A1 at 1:2 (", "0900"},
        {"a model none is of", "6014", "ftdi:2232h",
         "no FT2232H is plugged in (the machine's: FT232H A1 at 1:2 (", "0900"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FtdiRig rig;
        rig.plugIn("1-2", c.product, 1, 2, "A1", "", c.release);
        rig.chips.add(1, 2);
        rig.start(c.value);
        configureAndShow1234(888);
        ASSERT_EQ(rig.told.lines.size(), 1u);
        EXPECT_NE(rig.told.lines[0].find(c.told), std::string::npos) << rig.told.lines[0];
        EXPECT_EQ(rig.chips.add(1, 2).opens, 0);
    }
}

// A place a chip has left, where a chip that may be it is plugged in
// elsewhere: the line to keep instead, by what outlasts a replug.
TEST(FtdiPath, AChipGoneFromItsPlaceIsLookedForElsewhere)
{
    const struct {
        const char *value;
        const char *product, *release, *serial;
        const char *told; // after "no FTDI chip at 1:4 (the machine's: ...)"
    } cases[] = {
        {"ftdi:1:4", "6014", "0900", "",
         "; if the FT232H at 1:5 is the one, plugged in again, keep 'lpt1 = ftdi:232h' instead, "
         "which finds it wherever it is plugged in (7segment-ports --keep lpt1=ftdi:232h)"},
        {"ftdi:1:4:B", "6010", "0700", "",
         "; if the FT2232H at 1:5 is the one, plugged in again, keep 'lpt1 = ftdi:2232h:B' "
         "instead, which finds it wherever it is plugged in (7segment-ports --keep "
         "lpt1=ftdi:2232h:B)"},
        {"ftdi:1:4", "6014", "0900", "FT7",
         "; if the FT232H at 1:5 is the one, plugged in again, keep 'lpt1 = ftdi:serial=FT7' "
         "instead, which finds it by its serial (7segment-ports --keep lpt1=ftdi:serial=FT7)"},
        // A chip without the channel is no candidate.
        {"ftdi:1:4:B", "6014", "0900", "",
         "; plug it in, or map another (7segment-ports lists the chips)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        FtdiRig rig;
        const std::string node = rig.plugIn("1-5", c.product, 1, 5, c.serial, "", c.release);
        rig.chips.add(1, 5);
        rig.start(c.value);
        configureAndShow1234(888);
        ASSERT_EQ(rig.told.lines.size(), 1u);
        const std::string chip = std::string(c.product) == "6014" ? "FT232H" : "FT2232H";
        const std::string serial = *c.serial ? std::string(" ") + c.serial : "";
        EXPECT_EQ(rig.told.lines[0],
                  rig.line(std::string("no device, mapped to ") + c.value + " by LPTDLL_PORTS",
                           "no FTDI chip at 1:4 (the machine's: " + chip + serial + " at 1:5 (" +
                               node + "))" + c.told + UntilThen));
    }
}

// A build without libftdi1 never reaches a chip: that is said once, as the
// fact it is, with no word of trying again; no chip is looked for, and the
// program is told (LptUnreachable), so that 7segment-show ends.
TEST(FtdiPath, ABuildWithoutLibftdiSaysSoOnceAndNeverTries)
{
    FtdiRig rig;
    rig.plugIn("1-2", "6014", 1, 2, "A1");
    emu::Ftdi &chip = rig.chips.add(1, 2);
    lpt::FtdiSystem none; // a liblptdll built without libftdi1
    rig.start("ftdi", &none);
    configureAndShow1234(888);
    for (int second = 0; second < 3; ++second) {
        rig.chips.now += lpt::RetrySchedule::PeriodNs;
        RefreshDisplay();
    }
    ASSERT_EQ(rig.told.lines.size(), 1u) << rig.told.lines.back();
    EXPECT_EQ(rig.told.lines[0],
              rig.line("no device, mapped to ftdi by LPTDLL_PORTS", lpt::FtdiNotBuiltIn));
    EXPECT_TRUE(rig.driver->unreachable(888));
    EXPECT_EQ(rig.nodes.openNow(), 0);
    EXPECT_EQ(chip.opens, 0);

    // With libftdi1, a chip that cannot be reached now may be later.
    FtdiRig with;
    with.start("ftdi");
    configureAndShow1234(888);
    EXPECT_FALSE(with.driver->unreachable(888));
}

// The real seam is in the build where libftdi1 is (on arm64 too, the target's
// runtime under qemu-user): it opens no chip where there is none, and says
// libftdi's why; a build without it says that.
TEST(FtdiPath, TheRealSeamIsThereAsBuiltAndOpensNothingThatIsNot)
{
    lpt::FtdiSystem &real = lpt::FtdiSystem::real();
    EXPECT_EQ(real.builtIn(), bool(FTDI_BUILT_IN));
    const lpt::FtdiOpened opened = real.open(255, 127, 'A'); // no device is ever there
    EXPECT_NE(opened.outcome, lpt::FtdiOutcome::Opened);
    EXPECT_EQ(opened.handle, -1);
    EXPECT_FALSE(opened.why.empty());
    if (!FTDI_BUILT_IN)
        EXPECT_EQ(opened.why, lpt::FtdiNotBuiltIn);
    else
        EXPECT_NE(opened.why, lpt::FtdiNotBuiltIn) << "libftdi's own words";
}

// libftdi may move fewer bytes than asked without failing: the MPSSE would
// take the next write's bytes as the arguments of a command cut short, so a
// short write is a failed one, said with its count, and the chip is taken
// anew, configured first.
TEST(FtdiPath, AShortWriteIsAFailedOne)
{
    // The emulated chips behind a seam that cuts one write short.
    struct ShortOnce final : lpt::FtdiSystem {
        emu::FtdiChips &chips;
        int writesUntilShort;
        explicit ShortOnce(emu::FtdiChips &c, int writes)
            : chips(c)
            , writesUntilShort(writes)
        {}
        bool builtIn() const override { return true; }
        lpt::FtdiOpened open(unsigned bus, unsigned device, char channel) override
        {
            return chips.open(bus, device, channel);
        }
        int write(int handle, const uint8_t *data, int size) override
        {
            if (--writesUntilShort == 0)
                return chips.write(handle, data, size - 1) >= 0 ? size - 1 : -1;
            return chips.write(handle, data, size);
        }
        void close(int handle) override { chips.close(handle); }
        int64_t monotonicNs() override { return chips.monotonicNs(); }
    };
    FtdiRig rig;
    rig.plugIn("1-2", "6014", 1, 2, "A1");
    emu::Ftdi &chip = rig.chips.add(1, 2);
    // The take's three writes, the configuration's first, then this.
    rig.seam = std::make_unique<ShortOnce>(rig.chips, 5);
    rig.start("ftdi", rig.seam.get());
    configureAndShow1234(888);
    ASSERT_GE(rig.told.lines.size(), 1u);
    EXPECT_NE(rig.told.lines[0].find("the chip did not take a write (ftdi_write_data: 2 of 3 "
                                     "bytes)"),
              std::string::npos)
        << rig.told.lines[0];
    EXPECT_EQ(rig.chips.openHandles(), 0u) << "the chip let go";
    const std::size_t before = chip.changes.size();
    const lines::State pins = emu::boardState(chip, 'A');
    rig.chips.now += lpt::RetrySchedule::PeriodNs;
    RefreshDisplay();
    RefreshDisplay();
    ASSERT_EQ(rig.told.lines.size(), 2u);
    EXPECT_NE(rig.told.lines[1].find("reached; from now on"), std::string::npos);
    auto expected = ConfigureAndPassOf1234;
    expected.insert(expected.end(), ConfigureAndPassOf1234.begin() + 1,
                    ConfigureAndPassOf1234.end());
    EXPECT_EQ(
        writesOf(lines::decode(emu::boardLines(chip, 'A', before), lines::Reading::Select, pins)
                     .latches),
        expected)
        << "the configuration first, then whole passes";
}

// A chip's channels that have the twelve lines are driven where the map names
// them: channel A or B of an FT2232H (libftdi's interface A or B, ADBUS/ACBUS
// or BDBUS/BCBUS), channel A of an FT2232C/D.
TEST(FtdiPath, TheChannelTheMapNamesIsTheOneDriven)
{
    const struct {
        const char *value;
        const char *release;
        char channel;
    } cases[] = {
        {"ftdi:serial=A1:B", "0700", 'B'}, {"ftdi:serial=A1", "0700", 'A'},
        {"ftdi:1:2:A", "0500", 'A'},       {"ftdi", "0500", 'A'},
        {"ftdi:B", "0700", 'B'},           {"ftdi:2232h:B", "0700", 'B'},
        {"ftdi:2232d", "0500", 'A'},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.value) + " on release " + c.release);
        FtdiRig rig;
        rig.plugIn("1-2", "6010", 1, 2, "A1", "", c.release);
        emu::Ftdi &chip = rig.chips.add(1, 2);
        rig.start(c.value);
        configureAndShow1234(888);
        EXPECT_TRUE(rig.told.lines.empty()) << rig.told.lines.front();
        EXPECT_EQ(chip.channel, c.channel);
        EXPECT_EQ(boardOn(chip, c.channel), ConfigureAndPassOf1234);
        EXPECT_TRUE(std::all_of(chip.changes.begin(), chip.changes.end(),
                                [&](const emu::Ftdi::Change &p) { return p.channel == c.channel; }))
            << "the other channel's pins untouched";
    }
}

// The kernel's serial driver had the chip: libftdi lets it go from the
// channel it opens, and that is said once, naming that channel's tty alone.
TEST(FtdiPath, TheSerialDriverLettingGoIsSaid)
{
    const struct {
        const char *product, *release, *value, *said;
    } cases[] = {
        {"6014", "0900", "ftdi", "the kernel's ftdi_sio had it (ttyUSB0), and let it go"},
        {"6010", "0700", "ftdi:serial=A1:B",
         "the kernel's ftdi_sio had it (ttyUSB1), and let it go"},
        {"6010", "0700", "ftdi:serial=A1:A",
         "the kernel's ftdi_sio had it (ttyUSB0), and let it go"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        FtdiRig rig;
        rig.plugIn("1-2", c.product, 1, 2, "A1", "ftdi_sio", c.release);
        emu::Ftdi &chip = rig.chips.add(1, 2);
        rig.start(c.value);
        configureAndShow1234(888);
        configureAndShow1234(888);
        ASSERT_EQ(rig.told.lines.size(), 1u);
        EXPECT_NE(rig.told.lines[0].find(c.said), std::string::npos) << rig.told.lines[0];
        EXPECT_FALSE(chip.levels.empty());
    }
}

// The port backends named for a port mapped onto an FTDI chip say they
// cannot reach it, and touch no chip.
TEST(FtdiPath, PortBackendsRefuseAnFtdiChip)
{
    for (const char *backend : {"ppdev", "direct"}) {
        SCOPED_TRACE(backend);
        FtdiRig rig;
        rig.plugIn("1-2", "6014", 1, 2, "A1");
        emu::Ftdi &chip = rig.chips.add(1, 2);
        std::string why;
        lpt::PortMapping m{0x378, {}, 0, {}, lpt::parseFtdiMapping("ftdi", why)};
        lpt::DriverContext context{
            rig.tree.paths(&rig.nodes), rig.told.reporter, rig.tree.device("boards"), {m}, false};
        context.ftdi = &rig.chips;
        rig.driver = std::make_unique<lpt::Driver>(lpt::backendNamed(backend), std::move(context));
        useDriver(rig.driver.get());
        configureAndShow1234(888);
        ASSERT_EQ(rig.told.lines.size(), 1u);
        EXPECT_EQ(rig.told.lines[0],
                  rig.line("no device, mapped to ftdi by LPTDLL_PORTS",
                           std::string("the ") + backend +
                               " backend reaches parallel ports, not an FTDI chip; unset "
                               "LPTDLL_BACKEND (or set it to ftdi) to drive them"));
        EXPECT_EQ(chip.opens, 0);
    }
}

// A serial in LPTDLL_PORTS and the one a device reports are outside text:
// no control byte of theirs reaches a terminal, from the driver or the finder.
TEST(FtdiPath, SerialsReachNoTerminalRaw)
{
    const auto raw = [](const std::string &text) {
        return std::any_of(text.begin(), text.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x20; });
    };
    FtdiRig rig;
    rig.plugIn("1-2", "6014", 1, 2, "\x1b[31mEVIL\x07");
    rig.start("ftdi:serial=\x1b]0;owned\x07");
    configureAndShow1234(888);
    ASSERT_EQ(rig.told.lines.size(), 1u);
    EXPECT_FALSE(raw(rig.told.lines[0])) << rig.told.lines[0];
    lpt::FinderInputs in;
    in.paths = rig.tree.paths(&rig.nodes);
    in.ports = "lpt1=ftdi:serial=\x1b]0;owned\x07";
    in.virtualDirectory = rig.tree.device("boards");
    in.ftdiBuiltIn = true;
    std::string text = lpt::describePorts(in).text;
    std::erase(text, '\n');
    EXPECT_FALSE(raw(text)) << text;
    EXPECT_NE(text.find("?[31mEVIL?"), std::string::npos) << text;
}

TEST(FtdiFinder, ListsTheChipsAndWhetherTheyCanDriveTheBoard)
{
    FtdiRig rig;
    const std::string h = rig.plugIn("1-2", "6014", 1, 2, "FT1Z2X3Y", "ftdi_sio");
    const std::string r = rig.plugIn("1-3", "6001", 1, 3, "");
    rig.nodes.denied.insert(r);
    const std::string q = rig.plugIn("1-4", "6011", 1, 4, "Q4", "", "0800");
    const std::string d = rig.plugIn("1-5", "6010", 1, 5, "", "", "0700");
    lpt::FinderInputs in;
    in.paths = rig.tree.paths(&rig.nodes);
    in.ports = "lpt1=ftdi";
    in.virtualDirectory = rig.tree.device("boards");
    in.ftdiBuiltIn = true; // as with libftdi1, whether this build has it or not
    const std::string text = lpt::describePorts(in).text;
    EXPECT_NE(text.find("FT232H FT1Z2X3Y at 1:2 (" + h +
                        "): can drive the board (ftdi:serial=FT1Z2X3Y); ready: "
                        "this user can open it; the kernel's ftdi_sio holds it (ttyUSB0), and "
                        "lets it go when a program opens it\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("FT232R at 1:3 (" + r +
                        "): cannot drive the board (its bit-bang mode has 8 lines, no MPSSE, not "
                        "the 12 the board needs)\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("FT4232H Q4 at 1:4 (" + q +
                        "): cannot drive the board (its MPSSE channels have 8 lines each and no "
                        "high byte, not the 12 the board needs)\n"),
              std::string::npos)
        << text;
    // Without a serial, by its model: the machine's only FT2232H.
    EXPECT_NE(text.find("FT2232H at 1:5 (" + d +
                        "): can drive the board (ftdi:2232h, or ftdi:2232h:B); ready: this user "
                        "can open it\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("lpt1 (0x378): an FTDI chip, mapped to ftdi by LPTDLL_PORTS; backend "
                        "ftdi: FT232H FT1Z2X3Y at 1:2 (" +
                        h + "), ready: this user can open it\n"),
              std::string::npos)
        << text;

    // A mapped chip this user may not open reaches nothing.
    rig.nodes.denied.insert(d);
    in.ports = "lpt1=ftdi:1:5";
    const lpt::PortReport denied = lpt::describePorts(in);
    EXPECT_NE(denied.text.find("backend ftdi: FT2232H at 1:5 (" + d + "), permission denied"),
              std::string::npos)
        << denied.text;
    ASSERT_FALSE(denied.lpts.empty());
    EXPECT_FALSE(denied.lpts[0].reachable);
    EXPECT_FALSE(denied.allReachable);

    // With lpt1 on no chip, each chip that can drive the board is a line to
    // keep; a build without libftdi1 says it cannot reach them, and offers none.
    in.ports = nullptr;
    in.userSettingsFile = "/home/u/.config/7segment/ports.conf";
    const std::string unmapped = lpt::describePorts(in).text;
    EXPECT_NE(unmapped.find("lpt1 can be kept on FT232H FT1Z2X3Y at 1:2 (" + h +
                            "): add the line 'lpt1 = ftdi:serial=FT1Z2X3Y' to "
                            "/home/u/.config/7segment/ports.conf, or run 7segment-ports --keep "
                            "lpt1=ftdi:serial=FT1Z2X3Y\n"),
              std::string::npos)
        << unmapped;
    EXPECT_NE(unmapped.find("lpt1 can be kept on FT2232H at 1:5 (" + d +
                            "): add the line 'lpt1 = ftdi:2232h' to"),
              std::string::npos)
        << unmapped;
    in.ftdiBuiltIn = false;
    const std::string without = lpt::describePorts(in).text;
    EXPECT_NE(without.find("FT232H FT1Z2X3Y at 1:2 (" + h + "): can drive the board, but " +
                           lpt::FtdiNotBuiltIn),
              std::string::npos)
        << without;
    EXPECT_EQ(without.find("can be kept"), std::string::npos) << without;
    // Nor does a port mapped to a chip reach it: 7segment-ports --port says
    // so, and the menu's launcher starts no window on it.
    in.ports = "lpt1=ftdi";
    const lpt::PortReport mapped = lpt::describePorts(in);
    ASSERT_FALSE(mapped.lpts.empty());
    EXPECT_EQ(mapped.lpts[0].line, "lpt1 (0x378): an FTDI chip, mapped to ftdi by LPTDLL_PORTS; "
                                   "backend ftdi: " +
                                       std::string(lpt::FtdiNotBuiltIn));
    EXPECT_FALSE(mapped.lpts[0].reachable);
    EXPECT_FALSE(mapped.allReachable);
}

// Each chip of the table, by product and release, as the finder lists it:
// what can drive the board (and on which channels), what cannot and why, and
// what the driver does not know and leaves alone.
TEST(FtdiFinder, KnowsEachChipByItsProductAndRelease)
{
    const struct {
        const char *product, *release;
        std::string listed; // after "<model> S1 at 1:2 (<node>): "
        const char *model;
    } cases[] = {
        {"6001", "0200", "cannot drive the board (its bit-bang mode has 8 lines", "FT232AM"},
        {"6001", "0400", "cannot drive the board (its bit-bang mode has 8 lines", "FT232BM"},
        {"6001", "0600", "cannot drive the board (its bit-bang mode has 8 lines", "FT232R"},
        {"6010", "0500", "can drive the board (ftdi:serial=S1); ready", "FT2232C/D"},
        {"6010", "0700", "can drive the board (ftdi:serial=S1, or ftdi:serial=S1:B); ready",
         "FT2232H"},
        {"6010", "0800",
         "left alone (this driver does not know an FT2232 of release 0800 (an FT2232C/D is "
         "release 0500, an FT2232H 0700))",
         "FT2232"},
        {"6010", "", "left alone (this driver does not know an FT2232 of a release it does not say",
         "FT2232"},
        {"6010", "junk",
         "left alone (this driver does not know an FT2232 of a release it does not say", "FT2232"},
        {"6011", "0800", "cannot drive the board (its MPSSE channels have 8 lines each", "FT4232H"},
        {"6014", "0900", "can drive the board (ftdi:serial=S1); ready", "FT232H"},
        {"6015", "1000", "cannot drive the board (its bit-bang mode has 8 lines", "FT-X"},
        {"6666", "0100", "left alone (this driver does not know product 6666)", "FTDI 6666"},
        {nullptr, "0100",
         "left alone (this driver does not know a device that does not say its "
         "product)",
         "FTDI device"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.product ? c.product : "no product") + "/" + c.release);
        FtdiRig rig;
        const std::string node =
            rig.plugIn("1-2", c.product ? c.product : "", 1, 2, "S1", "", c.release);
        if (!c.product)
            std::filesystem::remove(rig.tree.usb() / "1-2" / "idProduct");
        lpt::FinderInputs in;
        in.paths = rig.tree.paths(&rig.nodes);
        in.virtualDirectory = rig.tree.device("boards");
        in.ftdiBuiltIn = true;
        const std::string text = lpt::describePorts(in).text;
        const std::string line = std::string(c.model) + " S1 at 1:2 (" + node + "): " + c.listed;
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
        EXPECT_EQ(text.find("ffff"), std::string::npos) << text;
    }
}

// Each chip that can drive the board is offered by a map that finds it again
// after a replug (its serial where a map can hold it, else its model while it
// is the only one), which reads back as a map of that very chip; only two of
// a model without serials are told apart by their places, and that is said.
TEST(FtdiFinder, KeepsEachChipByAFormThatOutlastsAReplug)
{
    struct Chip {
        const char *serial;
        const char *product = "6014";
        const char *release = "0900";
    };
    const struct {
        const char *name;
        std::vector<Chip> chips; // at 1:2, 1:3, ...
        std::vector<std::string> kept;
    } cases[] = {
        {"a serial", {{"FT7SEG01"}}, {"ftdi:serial=FT7SEG01"}},
        {"no serial", {{""}}, {"ftdi:232h"}},
        {"a serial with a blank", {{"A B"}}, {"ftdi:232h"}},
        {"a serial with a colon", {{"A:1:2"}}, {"ftdi:232h"}},
        {"a serial with an equals sign", {{"A=B"}}, {"ftdi:232h"}},
        {"a serial with a comma", {{"A,lpt2=0x278"}}, {"ftdi:232h"}},
        {"one of each model", {{""}, {"", "6010", "0700"}}, {"ftdi:232h", "ftdi:2232h"}},
        {"two of a model, one with a serial", {{"S1"}, {""}}, {"ftdi:serial=S1", "ftdi:1:3"}},
        {"two of a model without", {{""}, {""}}, {"ftdi:1:2", "ftdi:1:3"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FtdiRig rig;
        for (unsigned n = 0; n < c.chips.size(); ++n)
            rig.plugIn("1-" + std::to_string(n + 2), c.chips[n].product, 1, n + 2,
                       c.chips[n].serial, "", c.chips[n].release);
        lpt::FinderInputs in;
        in.paths = rig.tree.paths(&rig.nodes);
        in.virtualDirectory = rig.tree.device("boards");
        in.ftdiBuiltIn = true;
        in.userSettingsFile = "/home/u/.config/7segment/ports.conf";
        const std::string text = lpt::describePorts(in).text;
        const auto chips = lpt::ftdiChips(in.paths);
        for (unsigned n = 0; n < c.kept.size(); ++n) {
            const std::string &kept = c.kept[n];
            const bool placeOnly = kept.rfind("ftdi:1:", 0) == 0;
            EXPECT_NE(text.find("at 1:" + std::to_string(n + 2) + " (" + rig.tree.dev().string() +
                                "/bus/usb/001/00" + std::to_string(n + 2) + ")" +
                                (placeOnly ? " (no serial, and another FT232H beside it: its "
                                             "place changes when it is plugged in again)"
                                           : "") +
                                ": add the line 'lpt1 = " + kept + "' to"),
                      std::string::npos)
                << kept << " in:\n"
                << text;
            std::string why;
            const auto map = lpt::parsePortMap(("lpt1=" + kept).c_str(), why);
            ASSERT_TRUE(map && map->size() == 1 && map->front().ftdi) << kept << ": " << why;
            const lpt::FtdiChoice choice = lpt::chooseFtdiChip(chips, *map->front().ftdi, 0x378);
            ASSERT_TRUE(choice.chip) << choice.what;
            EXPECT_EQ(choice.chip->device, n + 2) << kept;
        }
    }
}

// The package's udev rule gives the user at the seat, and plugdev, every
// product the driver can drive the board with, and no other FTDI device (a
// serial adapter is the serial driver's); a user refused a chip is told that
// very rule.
TEST(FtdiFinder, ThePackagesUdevRuleIsTheOneAdvised)
{
    std::ifstream file(UDEV_RULES);
    ASSERT_TRUE(file) << UDEV_RULES;
    std::string rule;
    for (std::string line; std::getline(file, line);)
        if (line.find("ATTR{idVendor}==\"0403\"") != std::string::npos)
            rule = line;
    ASSERT_FALSE(rule.empty());
    const std::string key = "ATTR{idProduct}==\"";
    const auto from = rule.find(key);
    ASSERT_NE(from, std::string::npos) << rule;
    std::set<long> ruled;
    std::istringstream ids(
        rule.substr(from + key.size(), rule.find('"', from + key.size()) - from - key.size()));
    for (std::string id; std::getline(ids, id, '|');)
        ruled.insert(std::stol(id, nullptr, 16));
    const auto products = lpt::ftdiBoardProducts();
    EXPECT_EQ(ruled, std::set<long>(products.begin(), products.end())) << rule;
    EXPECT_EQ(ruled, (std::set<long>{0x6010, 0x6014})) << "the FT2232C/D/H and the FT232H";

    FtdiRig rig;
    const std::string node = rig.plugIn("1-2", "6014", 1, 2, "A1");
    rig.nodes.denied.insert(node);
    std::filesystem::permissions(node, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::owner_write);
    lpt::FtdiChip chip = lpt::ftdiChips(rig.tree.paths(&rig.nodes)).at(0);
    const auto refused = lpt::ftdiAccess(rig.tree.paths(&rig.nodes), chip);
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->what.find("echo '" + rule + "' | sudo tee /etc/udev/rules.d/60-ftdi.rules"),
              std::string::npos)
        << refused->what;
}

} // namespace
