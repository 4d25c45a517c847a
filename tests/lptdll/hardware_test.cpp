// The ppdev path end to end against emulated parports: the board routines
// through the real driver, as the board on the lines would decode them; claim
// errors, recovery, address mapping, the port finder.
#include "boardmodel.h"
#include "boardserver.h"
#include "direct.h"
#include "display.h"
#include "driver.h"
#include "emuparport.h"
#include "finder.h"
#include "lptdll.h"
#include "parporttree.h"
#include "portmap.h"
#include "virtualwire.h"
#include "writecycle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <grp.h>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

// The board routines reach the driver under test through these.
lpt::Driver *g_driver = nullptr;

} // namespace

// The board routines call these C functions. Each one forwards to g_driver, which Rig::start sets,
// so no board routine may run before a Rig has started.
extern "C" void Outport(uint16_t port, uint8_t value)
{
    g_driver->write(port, value);
}
extern "C" uint8_t Inport(uint16_t port)
{
    return g_driver->read(port);
}
extern "C" int LptReachedAnew(uint16_t port)
{
    // The driver's bool is turned into 1 or 0 for the C caller.
    return g_driver->reachedAnew(port) ? 1 : 0;
}
// Sleep does nothing, so any delay the board routines ask for costs the tests no time.
void Sleep(uint32_t) {}

namespace {

using vboard::RegisterWrite;

// Collects each line the driver reports, in order. The reporter's lambda captures this, so a Told
// must stay where it was built and must not be copied or moved.
struct Told {
    std::vector<std::string> lines;
    lpt::Reporter reporter{[this](const std::string &line) { lines.push_back(line); }};
};

// The board on the port's lines, from the data register parport_pc's probe left.
vboard::BoardModel boardOn(const emu::Parport &port)
{
    // ProbedData goes in first at time 0 as the data register's starting value. Each recorded
    // write then follows at a time one greater than the last, so the model sees them strictly in
    // order.
    vboard::BoardModel board;
    int64_t t = 0;
    board.portWrite(0, emu::Parport::ProbedData, t);
    for (const auto &[offset, value] : port.lines)
        board.portWrite(offset, value, ++t);
    return board;
}

// The probe leaves D3 low, so the program's first write raises the strobe, and
// the board latches register 3 from the claim's control lines (0x0C through
// the inversion). A bit-set command of the chip, made harmless by the mode
// word that follows.
const RegisterWrite ProbeLeftovers{3, 0x07};

// The configuration and one pass: register 3 gets 0x80. Then, for each digit 0 to 3, register 1
// takes the digit index and register 0 takes its pattern and then 0.
const std::vector<RegisterWrite> ConfigureAndPassOf1234{
    {3, 0x80}, {1, 0},    {0, 0x06}, {0, 0}, {1, 1},    {0, 0x5B}, {0, 0},
    {1, 2},    {0, 0x4F}, {0, 0},    {1, 3}, {0, 0x66}, {0, 0},
};

// What a port fresh from parport_pc's probe latches from configureAndShow1234.
const std::vector<RegisterWrite> FreshPortSees1234 = [] {
    // The probe leftover is put first, because only a port fresh from the probe latches it.
    auto writes = ConfigureAndPassOf1234;
    writes.insert(writes.begin(), ProbeLeftovers);
    return writes;
}();

// Sets the globals the board routines read, builds both tables, then configures the board and
// shows 1234 once. The tables must be built before ConfigureBoard runs and before SegmentTable is
// read below.
void configureAndShow1234(uint16_t base)
{
    PortBase = base;
    StrobeDelay = 1;
    BuildControlPortTable();
    BuildSegmentTable();
    ConfigureBoard();
    // SegmentTable[1] to [4] are the patterns 0x06, 0x5B, 0x4F and 0x66 that
    // ConfigureAndPassOf1234 expects on register 0.
    DigitPatterns = {SegmentTable[1], SegmentTable[2], SegmentTable[3], SegmentTable[4]};
    RefreshDisplay();
}

// Holds one test's emulated procfs tree, emulated ports, told lines and driver. driver is declared
// last, so it is destroyed first, before the system its paths point to and before the Told whose
// reporter it holds.
struct Rig {
    ParportTree tree;
    emu::Parports system;
    Told told;
    std::unique_ptr<lpt::Driver> driver;

    // Builds the driver on the named backend with an optional map, and points g_driver at it.
    // mirror true asks the driver to copy writes to a virtual board, as in the LPTDLL_MIRROR test.
    // Calling start again replaces both the driver and g_driver.
    void start(const char *backend, lpt::PortMap map = {}, bool mirror = false)
    {
        driver = std::make_unique<lpt::Driver>(
            lpt::backendNamed(backend), lpt::DriverContext{tree.paths(&system), told.reporter,
                                                           boards(), std::move(map), mirror});
        g_driver = driver.get();
    }
    // Virtual boards listen under this directory of the tree.
    std::string boards() const { return tree.device("boards"); }
};

struct SuccessCase {
    const char *name;
    const char *base_addr; // of parport0
    const char *backend;
    uint16_t programBase;
    std::size_t linesTold; // the mapping is said once
};

TEST(PpdevPath, BoardOnTheLinesSeesTheConfigurationAndAPass)
{
    // In the first three cases the first base is the program's own address. In the last case
    // parport0 sits only at 0xD010, so auto gives it to a program at 0x378 and says so once.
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
        // The claim and the setting of the data direction appear as three control-register writes
        // at offset 2, before any data is written.
        EXPECT_EQ(std::vector(port.lines.begin(), port.lines.begin() + 3),
                  (std::vector<std::pair<unsigned, uint8_t>>{{2, 0x0C}, {2, 0x1C}, {2, 0x1C}}))
            << "the claim and the data direction come first";
        EXPECT_EQ(port.controlLines(), 0)
            << "after a pass C0..C3 carry the last value's low nibble, 0, through the inversion";
        const auto board = boardOn(port);
        // Decoded as the board would decode them, the lines must hold the probe leftover, the
        // configuration and one whole pass.
        EXPECT_EQ(board.writes(), FreshPortSees1234);
        EXPECT_TRUE(board.configured());
        // The port is opened once for the whole run.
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
    // Applied before the driver starts, so the very first attempt meets the cause. fix is applied
    // while the program runs.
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
             // Both sides are set: the emulated kernel's registration and the tree's procfs
             // listing, so the driver sees the port as held before it tries to claim it.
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
             // A ppdev registration, together with process 4242 holding the device, leads to that
             // process being named as the other program.
             p.registered = {"ppdev0"};
             r.tree.setRegistered("parport0", {"ppdev0"});
             r.tree.addProcess(4242, "7segment", r.tree.device("parport0"));
             // The program itself holds the device while it looks: not named.
             r.tree.addProcess(::getpid(), "hardware_test", r.tree.device("parport0"));
         },
         "in use by another program (7segment, process 4242); close it",
         [](Rig &r, emu::Parport &p) {
             p.registered.clear();
             r.tree.setRegistered("parport0", {});
         }},
        {"two drivers",
         [](Rig &r, emu::Parport &p) {
             // With two drivers registered, the message names both of them and unloads both, but
             // only lp is blacklisted.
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
        // The second run happens without the clock moving, so the driver does not try the port
        // again. The port is opened once and only one line is told.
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

        // Fixed while the program runs: the pass that comes upon the port, then
        // the configuration and whole passes.
        c.fix(rig, port);
        // Moving the emulated clock on by RetryNs makes the next write try the port again.
        rig.system.now += lpt::PpdevPort::RetryNs;
        // The first refresh comes upon the port in the middle of a pass. The configuration then
        // goes out, followed by a whole pass, so the last writes equal ConfigureAndPassOf1234.
        RefreshDisplay();
        RefreshDisplay();
        const auto writes = boardOn(port).writes();
        ASSERT_GE(writes.size(), ConfigureAndPassOf1234.size());
        EXPECT_EQ(std::vector(writes.end() - long(ConfigureAndPassOf1234.size()), writes.end()),
                  ConfigureAndPassOf1234);
        // The count of {3, 0x80} shows that the configuration was latched exactly once across the
        // whole recovery.
        EXPECT_EQ(std::count(writes.begin(), writes.end(), RegisterWrite{3, 0x80}), 1);
        EXPECT_TRUE(boardOn(port).configured());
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
    // The emulated kernel refuses claims because pps_parport is registered, yet the tree's procfs
    // lists the port free, so the driver does try to claim it.
    port.registered = {"pps_parport"}; // registered, but procfs lags behind
    rig.start("ppdev");
    PortBase = 888;
    std::vector<int64_t> refusedAt;
    // One write per emulated second for 15 seconds. Refusals at 0, 2, 6 and 14 mean the gaps
    // double each time: 2, then 4, then 8.
    for (int64_t second = 0; second <= 14; ++second) {
        const int before = port.refusedClaims;
        WriteBoardRegister(0, 0);
        if (port.refusedClaims > before)
            refusedAt.push_back(second);
        rig.system.now += lpt::PpdevPort::RetryNs;
    }
    EXPECT_EQ(refusedAt, (std::vector<int64_t>{0, 2, 6, 14}));
    // However many claims are refused, the cause is told only once.
    ASSERT_EQ(rig.told.lines.size(), 1u);

    port.registered.clear();
    // The loop leaves the clock at 15 seconds, and 16 more reach 31. That is past 30, where a
    // doubled gap of 16 after the try at 14 would fall.
    rig.system.now += 16 * lpt::PpdevPort::RetryNs;
    RefreshDisplay();
    RefreshDisplay();
    EXPECT_TRUE(boardOn(port).configured()) << "and the port, once free, is reached";
}

// LPTDLL_MIRROR=virtual: the board beside the real port gets what the port's
// lines got, write for write, and says whose mirror it is.
TEST(PpdevPath, MirrorBoardReceivesWhatThePortsLinesReceive)
{
    Rig rig;
    rig.tree.addParport("parport0", "888\t0\n");
    emu::Parport &port = rig.system.add(rig.tree.device("parport0"));
    // The board listens on 0x378's socket under the rig's boards directory. keepWrites makes
    // takeWrites hand back what arrived, and start begins serving.
    vboard::BoardServer board(0x378, rig.boards());
    std::string why;
    ASSERT_TRUE(board.listen(why)) << why;
    board.keepWrites(true);
    board.start();
    rig.start("ppdev", {}, true);
    configureAndShow1234(888);
    RefreshDisplay();
    const auto onTheLines = boardOn(port).writes();
    std::vector<RegisterWrite> mirrored;
    // Polls for up to 500 times 10 ms until the mirror holds one write fewer than the port's
    // decoded writes. That one write is the probe leftover.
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
    // mirrorOf carries the port's device path, cut to MirrorNameSize characters.
    EXPECT_EQ(s.mirrorOf, rig.tree.device("parport0").substr(0, vwire::MirrorNameSize));
    // Reads go to the real port, so they give the emulated data register's value.
    EXPECT_EQ(g_driver->read(888), port.data) << "reads come from the real port";
    EXPECT_TRUE(rig.told.lines.empty());
    board.stop();
}

// Without a board to mirror to, the port is written all the same, and that is said once.
TEST(PpdevPath, MirrorWithoutABoardIsSaidOnce)
{
    Rig rig;
    rig.tree.addParport("parport0", "888\t0\n");
    emu::Parport &port = rig.system.add(rig.tree.device("parport0"));
    rig.start("ppdev", {}, true);
    configureAndShow1234(888);
    configureAndShow1234(888);
    EXPECT_TRUE(boardOn(port).configured());
    // The missing board is told once, even though the configuration and pass run twice.
    ASSERT_EQ(rig.told.lines.size(), 1u);
    EXPECT_EQ(rig.told.lines[0],
              "lptdll: parallel port 0x378 (mirror): no virtual board listening on " +
                  rig.boards() + "/0x378.sock (start 7segment-board) to mirror " +
                  rig.tree.device("parport0") + "; the port itself is written all the same");
}

TEST(PpdevPath, RemovedPortCannotBeToldFromOneWithNothingOnIt)
{
    Rig rig;
    rig.tree.addParport("parport0", "888\t1912\n");
    emu::Parport &port = rig.system.add(rig.tree.device("parport0"));
    rig.start("ppdev");
    configureAndShow1234(888);
    const std::size_t before = port.lines.size();
    // Once removed, the port drops every write and reads give 0. The driver reports nothing, so a
    // removed port looks the same as one with nothing on it.
    port.removed = true;
    configureAndShow1234(888);
    EXPECT_EQ(port.lines.size(), before) << "the writes vanish";
    EXPECT_EQ(g_driver->read(888), 0) << "reads give 0";
    EXPECT_TRUE(rig.told.lines.empty()) << "and nothing says so";
}

TEST(PortMap, Parser)
{
    const struct {
        const char *value;
        // Each entry is (from, parport, base). The device is stored without /dev/, and base is 0
        // when a device is given. An empty parport means a mapping by base address.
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
    // Keys are accepted as lpt1 or lpt2 in either case, or as the addresses 0x378 and 0x278 in hex
    // or decimal (632). Values are a /dev/parportN device or a base of at most 16 bits that is a
    // multiple of 4, in hex or decimal.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        std::string why;
        // A refusal gives an empty optional and puts the reason in why. Unset and empty input both
        // give an empty map.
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

TEST(PortMap, AutomaticChoiceSkipsTheOtherLegacyAddress)
{
    ParportTree tree;
    tree.addParport("parport0", "632\t1656\n");    // lpt2's own
    tree.addParport("parport1", "53264\t53248\n"); // a PCIe card
    tree.addParport("parport2", "57344\t57352\n"); // and another
    const std::string proc = tree.proc().string();
    // The last argument allows an automatic choice. lpt1 passes over parport0 at 0x278 and takes
    // parport1 at 0xD010.
    const auto lpt1 = lpt::resolvePort(0x378, {}, proc, true);
    EXPECT_EQ(lpt1.parport, "parport1");
    EXPECT_EQ(lpt1.base, 0xD010);
    const auto lpt2 = lpt::resolvePort(0x278, {}, proc, true);
    EXPECT_EQ(lpt2.parport, "parport0") << "lpt2 has a port of its own";
    EXPECT_EQ(lpt2.base, 0x278);
    EXPECT_EQ(lpt2.mapping, "");

    ParportTree cards;
    // With two cards and no legacy ports, lpt1 takes the first card and lpt2 the next one. A map
    // that gives lpt1 the second card leaves the first card to lpt2.
    cards.addParport("parport0", "53264\t53248\n");
    cards.addParport("parport1", "57344\t57352\n");
    EXPECT_EQ(lpt::resolvePort(0x378, {}, cards.proc().string(), true).parport, "parport0");
    EXPECT_EQ(lpt::resolvePort(0x278, {}, cards.proc().string(), true).parport, "parport1")
        << "the next one after lpt1's";
    EXPECT_EQ(
        lpt::resolvePort(0x278, {{0x378, "parport1", 0}}, cards.proc().string(), true).parport,
        "parport0")
        << "lpt1 mapped to the second card leaves lpt2 the first";
    EXPECT_EQ(lpt::resolvePort(0x378, {}, cards.proc().string(), false).parport, "")
        << "no automatic choice unless asked";

    // The machine's order is the ports' numbers, not their names' spelling.
    ParportTree many;
    // Ports are ordered by number, not by spelling: parport2 comes before parport10, so lpt1 gets
    // parport2.
    many.addParport("parport10", "57344\t0\n");
    many.addParport("parport2", "53264\t0\n");
    EXPECT_EQ(lpt::resolvePort(0x378, {}, many.proc().string(), true).parport, "parport2");
    EXPECT_EQ(lpt::resolvePort(0x278, {}, many.proc().string(), true).parport, "parport10");
}

TEST(PpdevPath, ExplicitMappingByDeviceAndByAddress)
{
    // 0x378 is mapped two ways: by device name, and by base 0xE000, which is parport1's first base
    // 57344. Both must steer every write to the card.
    for (const lpt::PortMapping &mapping :
         {lpt::PortMapping{0x378, "parport1", 0}, lpt::PortMapping{0x378, "", 0xE000}}) {
        Rig rig;
        rig.tree.addParport("parport0", "888\t1912\n");
        rig.tree.addParport("parport1", "57344\t57352\n");
        emu::Parport &legacy = rig.system.add(rig.tree.device("parport0"));
        emu::Parport &card = rig.system.add(rig.tree.device("parport1"));
        rig.start("ppdev", {mapping});
        configureAndShow1234(888);
        // The port that does sit at 0x378 gets no writes at all.
        EXPECT_TRUE(legacy.lines.empty()) << "the map overrides the port at the address";
        EXPECT_EQ(boardOn(card).writes(), FreshPortSees1234);
        EXPECT_TRUE(rig.told.lines.empty());
    }
}

TEST(DirectPath, RefusalsNameTheirCause)
{
    const struct {
        int error;
        bool root, rawio;
        const char *says;
    } cases[] = {
        {ENOSYS, true, true,
         "this kernel has no I/O-port permissions (ioperm: Function not "
         "implemented); use LPTDLL_BACKEND=ppdev"},
        {EPERM, true, true,
         "ioperm refused with CAP_SYS_RAWIO held: the kernel is locked down "
         "(Secure Boot); use LPTDLL_BACKEND=ppdev"},
        {EPERM, true, false,
         "ioperm refused to root without CAP_SYS_RAWIO (a container, or the "
         "capability dropped); grant it (for a container: --cap-add "
         "SYS_RAWIO), or use LPTDLL_BACKEND=ppdev"},
        {EPERM, false, false,
         "ioperm refused; direct port access needs CAP_SYS_RAWIO (run as "
         "root, or use LPTDLL_BACKEND=ppdev)"},
    };
    // The message is chosen by errno, by being root, and by holding CAP_SYS_RAWIO. ENOSYS wins
    // whatever the other two are.
    for (const auto &c : cases)
        EXPECT_EQ(lpt::DirectPort::refusal(c.error, c.root, c.rawio), c.says);

    // Bit 17 of the effective set, in the hexadecimal of /proc/self/status.
    EXPECT_TRUE(
        lpt::DirectPort::holdsRawio("CapInh:\t0000000000000000\nCapEff:\t000001ffffffffff\n"));
    // 0x20000 has bit 17 alone set.
    EXPECT_TRUE(lpt::DirectPort::holdsRawio("CapEff:\t0000000000020000\n"));
    // In 0xa80425fb the nibble for bits 16 to 19 is 4, which is bit 18 only, so bit 17 is clear.
    EXPECT_FALSE(lpt::DirectPort::holdsRawio("CapEff:\t00000000a80425fb\n")) << "docker's default";
    // Only CapEff counts: the same bit in CapPrm gives false.
    EXPECT_FALSE(lpt::DirectPort::holdsRawio("CapPrm:\t0000000000020000\n"));
}

// Threads writing to two ports at once: each port's lines carry every write
// of the threads on it, whole and in each thread's order.
TEST(Driver, ThreadsTakeTurns)
{
    Rig rig;
    rig.tree.addParport("parport0", "632\t0\n");
    rig.tree.addParport("parport1", "888\t0\n");
    emu::Parport &lpt2 = rig.system.add(rig.tree.device("parport0"));
    emu::Parport &lpt1 = rig.system.add(rig.tree.device("parport1"));
    rig.start("ppdev");
    constexpr int Writes = 5000;
    std::vector<std::thread> threads;
    // Threads 0 and 1 write to 0x378, threads 2 and 3 to 0x278. t % 2 puts 0 or 1 in bit 7, so the
    // two writers on each port can be told apart; for example, thread 3's write 130 is 0x80 | 2 =
    // 0x82.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            const uint16_t base = t < 2 ? 0x378 : 0x278;
            for (int i = 0; i < Writes; ++i) {
                // The thread in bit 7, its count in the rest.
                rig.driver->write(base, static_cast<uint8_t>((t % 2) << 7 | (i % 128)));
                (void)rig.driver->read(static_cast<uint16_t>(base + (i % 3)));
            }
        });
    for (std::thread &t : threads)
        t.join();
    for (const emu::Parport *port : {&lpt1, &lpt2}) {
        int seen[2] = {0, 0};
        for (const auto &[offset, value] : port->lines) {
            // Only offset 0, the data register, is checked; the claim and control-register entries
            // are skipped.
            if (offset != 0)
                continue;
            const int thread = value >> 7;
            // The count has only seven bits, so it wraps at 128 and is compared modulo 128.
            ASSERT_EQ(value & 0x7F, seen[thread] % 128) << "in order, none lost";
            ++seen[thread];
        }
        EXPECT_EQ(seen[0], Writes);
        EXPECT_EQ(seen[1], Writes);
    }
    // All four threads share each port's single open.
    EXPECT_EQ(lpt1.opens, 1) << "each port opened once";
    EXPECT_EQ(lpt2.opens, 1);
}

TEST(PortFinder, ListsThePortsAndWhereLpt1AndLpt2Go)
{
    ParportTree tree;
    emu::Parports system;
    tree.addParport("parport0", "632\t0\n", {"lp"}, "PCSPP,TRISTATE,COMPAT,EPP,ECP");
    tree.addParport("parport1", "53264\t53248\n", {}, "PCSPP,TRISTATE");
    system.add(tree.device("parport0")).registered = {"lp"};
    system.add(tree.device("parport1"));
    for (const char *name : {"parport0", "parport1"})
        std::ofstream(tree.device(name)) << "";
    lpt::FinderInputs in{tree.paths(&system),       nullptr, nullptr, tree.device("boards"),
                         tree.processes().string(), false};
    const auto report = lpt::describePorts(in);
    const group *owner = ::getgrgid(::getegid());
    const std::string group = owner ? owner->gr_name : std::to_string(::getegid());
    // Here the report goes straight from the two ports to lpt1 and lpt2, with the same resolution
    // as above: lpt1 passes over 0x278 to 0xD010, and lpt2 is held by lp.
    EXPECT_EQ(report.text,
              tree.device("parport0") + "  0x278  PCSPP,TRISTATE,COMPAT,EPP,ECP  group " + group +
                  "  in use by the printer driver lp; unload it (sudo modprobe -r lp), and keep "
                  "lp from loading at boot (echo 'blacklist lp' | sudo tee "
                  "/etc/modprobe.d/no-lp.conf)\n" +
                  tree.device("parport1") + "  0xD010 0xD000  PCSPP,TRISTATE  group " + group +
                  "  ready: this user can open and claim it\n"
                  "lpt1 (0x378): " +
                  tree.device("parport1") +
                  " at 0xD010, no port at 0x378, so the machine's first port at 0xD010 "
                  "(LPTDLL_PORTS chooses another); backend ppdev\n"
                  "lpt2 (0x278): " +
                  tree.device("parport0") + " at 0x278; backend ppdev: not reachable now\n");
    EXPECT_FALSE(report.allReachable) << "lpt2 is held by lp";
    // The port must be released once the finder's check is done.
    EXPECT_FALSE(system.add(tree.device("parport1")).claimed) << "the check lets the port go";
}

// What the finder says of lpt1 and lpt2, and whether they reach anything, as
// the environment stands.
// A USB printer cable is named for what it is, by the finder and by the driver
// where no parallel port is found.
TEST(PortFinder, UsbPrinterCablesAreNamedForWhatTheyAre)
{
    ParportTree tree;
    emu::Parports system;
    tree.addUsbPrinter("lp0");
    tree.addUsbPrinter("lp1", "some_other_driver");
    const std::string said =
        tree.device("usb/lp0") +
        " is a USB printer adapter (usblp): it speaks only the printer protocol and cannot set "
        "the data lines one by one, so no program can drive the board through it; what can is a "
        "PCI or PCIe parallel card, or the machine's own parallel port";
    lpt::FinderInputs in{tree.paths(&system),       nullptr, nullptr, tree.device("boards"),
                         tree.processes().string(), false};
    const auto report = lpt::describePorts(in);
    // Only the first two lines are compared: the no-ports line, then the lp0 cable.
    EXPECT_EQ(report.text.substr(0, report.text.find('\n', report.text.find('\n') + 1) + 1),
              "no parallel ports: none listed in " + tree.proc().string() +
                  "; load parport_pc (sudo modprobe parport_pc) if the machine has one\n" + said +
                  "\n");

    // The driver names the same cable when a ppdev write to 0x378 finds no parallel port.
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

TEST(PortFinder, EachLptAsTheEnvironmentMapsIt)
{
    const struct {
        const char *name;
        const char *backend, *ports;
        bool boardOnLpt2;
        std::vector<std::string> lines; // a fragment of each line, in order
        bool reachable;
    } cases[] = {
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
          "LPTDLL_BACKEND 'xx' is unknown (valid: auto, ppdev, direct, virtual, none); programs "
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
        // Each case again has parport0 alone at 0x378, so lpt2 has no port of the machine.
        tree.addParport("parport0", "888\t0\n");
        system.add(tree.device("parport0"));
        std::ofstream(tree.device("parport0")) << "";
        const std::string boards = tree.device("boards");
        std::unique_ptr<vboard::BoardServer> board;
        if (c.boardOnLpt2) {
            // The board only listens, and in this case that makes lpt2 reachable.
            board = std::make_unique<vboard::BoardServer>(0x278, boards);
            std::string why;
            ASSERT_TRUE(board->listen(why)) << why;
        }
        lpt::FinderInputs in{tree.paths(&system),       c.backend, c.ports, boards,
                             tree.processes().string(), false};
        const auto report = lpt::describePorts(in);
        std::vector<std::string> lines;
        std::istringstream text(report.text);
        // The newline is put back so that fragments ending in "\n" match only at the end of a
        // line.
        for (std::string line; std::getline(text, line);)
            lines.push_back(line + "\n");
        // No lines are inserted here, so the report's lines must match the fragments one for one.
        ASSERT_EQ(lines.size(), c.lines.size()) << report.text;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            std::string fragment = c.lines[i];
            // DEV is replaced by the tree's dev directory for this run.
            if (const auto at = fragment.find("DEV"); at != std::string::npos)
                fragment.replace(at, 3, tree.dev().string());
            EXPECT_NE(lines[i].find(fragment), std::string::npos)
                << lines[i] << "lacks " << fragment;
        }
        EXPECT_EQ(report.allReachable, c.reachable);
    }
}

} // namespace
