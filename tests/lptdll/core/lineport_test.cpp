// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// The take of the lines by every backend that drives the twelve lines itself,
// held to one rule by its being in the table: at the start and at each kind
// of return, from lines left anyhow, a board wired to the lines latches
// nothing a take makes but what it may (nothing where D2 is a select; a bit
// set/reset command of register 3 where D2 is ignored), then the
// configuration and whole passes; and the lines, once taken, carry the rest
// the configuration's first write sets.
#include "display.h"
#include "driverrig.h"
#include "emuftdi.h"
#include "emugpio.h"
#include "lineport.h"
#include "writecycle.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <variant>

namespace {

using namespace rig;

// The twelve lines as a power-up or another program left them: which are
// outputs and at what level (a GPIO line's latch where it is an input; an
// FTDI chip's inputs are pulled up whatever it held).
struct Before {
    const char *name;
    uint16_t outputs, levels;
};
constexpr Before Befores[] = {
    {"inputs, as at power-up", 0, 0},
    {"inputs, their latches high", 0, 0x0FFF},
    {"outputs, all high", 0x0FFF, 0x0FFF},
    {"outputs mid-cycle: the select high, the strobe low", 0x0FFF, 0x0004},
    {"outputs mid-cycle, every other line high", 0x0FFF, 0x0FF7},
};

// One kind of lines under the driver, emulated: the board's wiring to them,
// the device as the take finds it, and each way the lines come back.
class Lines {
public:
    virtual ~Lines() = default;
    // The driver, with lpt1 mapped to the lines; the device as `before`.
    virtual void start(const Before &before) = 0;
    // The wired lines as they are, and their changes from `mark` on.
    virtual lines::State now() const = 0;
    virtual std::size_t mark() const = 0;
    virtual std::vector<lines::Change> since(std::size_t mark) const = 0;
    virtual void tick() = 0; // a retry's period passes
    // A cause that keeps the lines from the program, and its mending: made
    // while the program runs (the device let go), or before its first take.
    struct Return {
        const char *name;
        std::function<void()> cause, mend;
        bool whileRunning = false;
    };
    virtual std::vector<Return> returns() = 0;

    Told told;
    std::unique_ptr<lpt::Driver> driver;

protected:
    void startDriver(lpt::MachinePaths paths, const std::string &boards, lpt::PortMapping map,
                     lpt::FtdiSystem *ftdi = nullptr)
    {
        lpt::DriverContext context{
            std::move(paths), told.reporter, boards, {std::move(map)}, false};
        if (ftdi)
            context.ftdi = ftdi;
        driver = std::make_unique<lpt::Driver>(lpt::backendNamed("auto"), std::move(context));
        useDriver(driver.get());
    }
};

// GPIO lines, in each driver order the emulated chip has and two wirings;
// back after a line held by another program is let go, after permission is
// granted, and as another gpiochipN after an unplug.
class GpioLines final : public Lines {
public:
    GpioLines(const char *map, emu::DriverOrder order)
        : m_text(map)
        , m_order(order)
    {}
    ~GpioLines() override { driver.reset(); } // before the chips it holds
    void start(const Before &before) override
    {
        m_before = before;
        std::string why;
        auto parsed = lpt::parseGpioMapping(m_text, why);
        ASSERT_TRUE(parsed) << why;
        m_map = *parsed;
        m_chip = &prepared(m_tree.device("gpiochip0"));
        startDriver(m_tree.paths(&m_system), m_tree.device("boards"), {0x378, {}, 0, m_map});
    }
    lines::State now() const override { return emu::boardState(*m_chip, m_map.lines); }
    std::size_t mark() const override { return m_chip->changes.size(); }
    std::vector<lines::Change> since(std::size_t mark) const override
    {
        return emu::boardLines(*m_chip, m_map.lines, mark);
    }
    void tick() override { m_system.now += lpt::RetrySchedule::PeriodNs; }
    std::vector<Return> returns() override
    {
        return {
            {"a line another program held let go",
             [this] { m_chip->heldBy[m_map.lines[5]] = "gpioset"; },
             [this] { m_chip->heldBy.clear(); }},
            {"permission granted", [this] { m_chip->permitted = false; },
             [this] { m_chip->permitted = true; }},
            {"unplugged and back as another gpiochipN",
             [this] { m_system.unplug(m_tree.device("gpiochip" + std::to_string(m_number))); },
             [this] { m_chip = &prepared(m_tree.device("gpiochip" + std::to_string(++m_number))); },
             true},
        };
    }

private:
    emu::GpioChip &prepared(const std::string &device)
    {
        emu::GpioChip &chip = m_system.add(device);
        chip.order = m_order;
        for (std::size_t i = 0; i < m_map.lines.size(); ++i) {
            chip.output[m_map.lines[i]] = (m_before.outputs >> i) & 1u;
            chip.level[m_map.lines[i]] = (m_before.levels >> i) & 1u;
        }
        return chip;
    }

    std::string m_text;
    emu::DriverOrder m_order;
    Before m_before{};
    ParportTree m_tree;
    emu::GpioChips m_system;
    lpt::GpioMapping m_map;
    emu::GpioChip *m_chip = nullptr;
    int m_number = 0;
};

// An FTDI chip's channel: an FT232H's A, an FT2232H's B; back after another
// program lets it go, after permission is granted, and after an unplug.
class FtdiLines final : public Lines {
public:
    FtdiLines(const char *map, const char *product, const char *release, char channel)
        : m_text(map)
        , m_product(product)
        , m_release(release)
        , m_channel(channel)
    {}
    ~FtdiLines() override { driver.reset(); } // before the chip it holds
    void start(const Before &before) override
    {
        m_before = before;
        m_node = m_tree.addFtdiChip("1-2", m_product, 1, 2, "A1", "", m_release,
                                    std::string(m_product) == "6010" ? 2 : 1);
        m_chip = &m_chips.add(1, 2);
        powered();
        std::string why;
        startDriver(m_tree.paths(&m_nodes), m_tree.device("boards"),
                    {0x378, {}, 0, {}, lpt::parseFtdiMapping(m_text, why)}, &m_chips);
    }
    lines::State now() const override { return emu::boardState(*m_chip, m_channel); }
    std::size_t mark() const override { return m_chip->changes.size(); }
    std::vector<lines::Change> since(std::size_t mark) const override
    {
        return emu::boardLines(*m_chip, m_channel, mark);
    }
    void tick() override { m_chips.now += lpt::RetrySchedule::PeriodNs; }
    std::vector<Return> returns() override
    {
        return {
            {"another program let it go", [this] { m_chip->held = true; },
             [this] { m_chip->held = false; }},
            {"permission granted", [this] { m_nodes.denied.insert(m_node); },
             [this] { m_nodes.denied.clear(); }},
            {"unplugged and back",
             [this] {
                 m_chip->present = false;
                 m_nodes.failing[m_node] = ENODEV;
             },
             [this] {
                 m_chip->present = true;
                 m_nodes.failing.clear();
                 powered();
             },
             true},
        };
    }

private:
    // The pins as they come up: the twelve as `before` says, the rest inputs.
    void powered()
    {
        emu::FtdiPins &pins = m_chip->pins[m_channel];
        pins.output = m_before.outputs;
        pins.level = static_cast<uint16_t>(0xF000 | m_before.levels | ~m_before.outputs);
    }

    // Device nodes this user may not open, or that fail otherwise.
    class Nodes final : public lpt::DeviceSystem {
    public:
        int open(const char *path, int flags) override
        {
            if (denied.count(path) || failing.count(path)) {
                errno = denied.count(path) ? EACCES : failing.at(path);
                return -1;
            }
            return lpt::DeviceSystem::open(path, flags);
        }
        std::set<std::string> denied;
        std::map<std::string, int> failing;
    };

    std::string m_text;
    const char *m_product, *m_release;
    char m_channel;
    Before m_before{};
    ParportTree m_tree;
    Nodes m_nodes;
    emu::FtdiChips m_chips;
    emu::Ftdi *m_chip = nullptr;
    std::string m_node;
};

// The kinds of lines, each by the target it is reached as (an alternative of
// PortTarget's device), and their variants.
struct Kind {
    std::size_t target; // PortTarget::device's index
    std::string name;
    std::function<std::unique_ptr<Lines>()> make;
};
using Device = decltype(lpt::PortTarget::device);
template <typename T> constexpr std::size_t targetIndex()
{
    return Device(T{}).index();
}

const std::vector<Kind> &kinds()
{
    using Order = emu::DriverOrder;
    static const std::vector<Kind> table = [] {
        std::vector<Kind> k;
        for (const char *map : {"gpio:gpiochip0:0-11", "gpio:gpiochip0:15-8/0-3"})
            for (const Order order :
                 {Order::Together, Order::DirectionThenValue, Order::ValueThenDirection})
                k.push_back({targetIndex<lpt::GpioMapping>(),
                             "GPIO lines " + std::string(map) + ", driver order " +
                                 std::to_string(static_cast<int>(order)),
                             [=] { return std::make_unique<GpioLines>(map, order); }});
        k.push_back({targetIndex<lpt::FtdiMapping>(), "an FT232H",
                     [] { return std::make_unique<FtdiLines>("ftdi", "6014", "0900", 'A'); }});
        k.push_back(
            {targetIndex<lpt::FtdiMapping>(), "an FT2232H's channel B",
             [] { return std::make_unique<FtdiLines>("ftdi:serial=A1:B", "6010", "0700", 'B'); }});
        return k;
    }();
    return table;
}

// What the board on the lines latched from `mark` on, from the lines as
// `before`: the take's latches (none where D2 is a select, one or two of
// register 3 with 0 where it is ignored, never blind, never in a race), then
// the configuration and `passes` whole passes of 1234.
void expectTakeThenPasses(const Lines &l, std::size_t mark, lines::State before, std::size_t passes)
{
    for (const lines::Reading reading : lines::Readings) {
        SCOPED_TRACE(lines::nameOf(reading));
        const lines::Decoded d = lines::decode(l.since(mark), reading, before);
        EXPECT_EQ(d.blindRises, std::vector<std::size_t>{});
        EXPECT_EQ(d.races, std::vector<std::size_t>{});
        const std::vector<RegisterWrite> writes = writesOf(d.latches);
        const std::size_t taken = takenLeading(writes);
        if (reading == lines::Reading::Select)
            EXPECT_EQ(taken, 0u) << ::testing::PrintToString(d.latches);
        else
            EXPECT_TRUE(taken == 1 || taken == 2) << ::testing::PrintToString(d.latches);
        ASSERT_EQ(writes.size(), taken + 1 + passes * (ConfigureAndPassOf1234.size() - 1))
            << ::testing::PrintToString(d.latches);
        for (std::size_t i = taken; i < writes.size(); ++i)
            ASSERT_EQ(writes[i], ConfigureAndPassOf1234[i == taken ? 0 : 1 + (i - taken - 1) % 12])
                << "latch " << i << ": " << ::testing::PrintToString(d.latches);
    }
}

TEST(LinePorts, EachTakeLatchesNothingABoardCouldMindWhateverD2Is)
{
    for (const Kind &kind : kinds())
        for (const Before &before : Befores) {
            SCOPED_TRACE(kind.name + ", " + before.name);
            {
                SCOPED_TRACE("the first take");
                const std::unique_ptr<Lines> l = kind.make();
                l->start(before);
                const lines::State fresh = l->now();
                configureAndShow1234(888);
                EXPECT_TRUE(l->told.lines.empty()) << l->told.lines.front();
                expectTakeThenPasses(*l, 0, fresh, 1);
            }
            for (std::size_t r = 0; r < kind.make()->returns().size(); ++r) {
                const std::unique_ptr<Lines> l = kind.make();
                l->start(before);
                const Lines::Return back = l->returns()[r];
                SCOPED_TRACE(back.name);
                if (!back.whileRunning)
                    back.cause();
                configureAndShow1234(888);
                if (back.whileRunning)
                    back.cause();
                else
                    EXPECT_EQ(l->mark(), 0u) << "the lines were driven while refused";
                for (int second = 0; second < 2; ++second) {
                    l->tick();
                    RefreshDisplay();
                }
                ASSERT_EQ(l->told.lines.size(), 1u) << "said once";
                back.mend();
                const std::size_t mark = l->mark();
                const lines::State then = l->now();
                l->tick();
                RefreshDisplay();
                RefreshDisplay();
                ASSERT_EQ(l->told.lines.size(), 2u) << l->told.lines.back();
                EXPECT_NE(l->told.lines[1].find("reached"), std::string::npos) << l->told.lines[1];
                expectTakeThenPasses(*l, mark, then, 2);
            }
        }
}

// Once taken, at the first access and at a return, the twelve lines are all
// outputs, D0-D3 high and the rest low (the configuration's first write
// changes none of them), and the registers read what the lines carry.
TEST(LinePorts, TakenLinesCarryTheRestTheConfigurationStartsFrom)
{
    const lines::State rest{lpt::RestLevels, lines::AllLines};
    EXPECT_EQ(rest.levels, 0x000F);
    for (const Kind &kind : kinds())
        for (const Before &before : Befores) {
            SCOPED_TRACE(kind.name + ", " + before.name);
            const std::unique_ptr<Lines> l = kind.make();
            l->start(before);
            lpt::Driver &d = *l->driver;
            EXPECT_EQ(d.read(888), 0x0F) << "the first access takes the lines";
            EXPECT_EQ(l->now(), rest);
            EXPECT_EQ(d.read(890), 0x0B);
            d.write(888, 0x8F);
            d.write(890, 0x04);
            // Gone, and back for the caller that asks.
            Lines::Return gone = l->returns().back();
            gone.cause();
            d.write(888, 0x87);
            EXPECT_FALSE(d.reachedAnew(888));
            gone.mend();
            l->tick();
            EXPECT_TRUE(d.reachedAnew(888));
            EXPECT_EQ(l->now(), rest);
            EXPECT_EQ(d.read(888), 0x0F);
            EXPECT_EQ(d.read(890), 0x0B);
        }
}

// A backend whose port drives the lines itself, for a kind of target it
// takes, has that kind in the table above: the first-edge rule holds for it
// by its being a row of backends().
TEST(LinePorts, EveryBackendThatDrivesLinesItselfIsInTheTable)
{
    ParportTree tree;
    Told told;
    lpt::DriverContext context{tree.paths(), told.reporter, tree.device("boards"), {}, false};
    const auto covered = [](std::size_t target) {
        return std::any_of(kinds().begin(), kinds().end(),
                           [&](const Kind &k) { return k.target == target; });
    };
    std::size_t lineRows = 0;
    for (const lpt::Backend &backend : lpt::backends())
        [&]<std::size_t... I>(std::index_sequence<I...>)
        {
            (
                [&] {
                    lpt::PortTarget target{0x378, Device(std::in_place_index<I>), "mapped"};
                    if (!backend.takesInAuto || !backend.takesInAuto(target))
                        return;
                    const std::unique_ptr<lpt::Port> port =
                        backend.open(context, 0x378, std::move(target));
                    if (!dynamic_cast<lpt::LinePort *>(port.get()))
                        return;
                    ++lineRows;
                    EXPECT_TRUE(covered(I)) << backend.name << " drives lines of target " << I
                                            << ", which no kind of the table covers";
                }(),
                ...);
        }
    (std::make_index_sequence<std::variant_size_v<Device>>{});
    EXPECT_GE(lineRows, 2u) << "gpio and ftdi at least";
}

} // namespace
