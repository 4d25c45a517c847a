// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "boardstate.h"
#include "boardview.h"
#include "fakeport.h"
#include "writecycle.h"

#include <gtest/gtest.h>

using fake::Event;
using fake::in;
using fake::out;
using fake::slept;

namespace {

// Before each test the fake port is reset to a board that has already been started, so each test's
// events hold only its own operations.
class WriteCycle : public ::testing::Test {
protected:
    void SetUp() override { fake::resetToStartedBoard(); }
};

// ControlPortTable[n] is the byte whose low nibble the port turns into n. For n = 4, the entry is
// 15 (0x0F), and 0x0F ^ 0x0B = 0x04.
TEST_F(WriteCycle, ControlPortTableUndoesThePortsInversion)
{
    const std::array<uint8_t, 16> expected{11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1, 0, 7, 6, 5, 4};
    EXPECT_EQ(ControlPortTable, expected);
    // The port inverts bits 0, 1 and 3 of the control register on C0..C3.
    for (unsigned n = 0; n < 16; ++n)
        EXPECT_EQ((ControlPortTable[n] ^ 0x0B) & 0x0F, n) << "nibble " << n;
}

TEST_F(WriteCycle, ConfigurationWriteOnLpt1)
{
    ConfigureBoard();
    // A cycle writes the data port with low nibble 0x0C | register. It writes it again with the
    // value's high nibble in bits 4 to 7. It writes ControlPortTable[value's low nibble] to base +
    // 2. It reads back the data port, writes that byte with bit 3 cleared, and waits. It reads
    // back again, sets bit 3, and waits. Here the register is 3 and the value is 0x80, so the
    // control byte is table[0] = 0x0B.
    const std::vector<Event> expected{
        out(888, 0x0F), out(888, 0x8F), out(890, 0x0B), in(888, 0x8F), out(888, 0x87),
        slept(1),       in(888, 0x87),  out(888, 0x8F), slept(1),
    };
    EXPECT_EQ(fake::events(), expected);
    // registerWrites decodes what a board on that base would latch. Here it is the single write of
    // 0x80 to register 3.
    EXPECT_EQ(fake::registerWrites(888), (std::vector<vboard::RegisterWrite>{{3, 0x80}}));
}

// One parameterised cycle: the port base, the value and register written, the strobe delay, and
// the exact event list expected.
struct CycleCase {
    const char *name;
    uint16_t base;
    uint8_t value;
    uint8_t reg;
    uint8_t delay;
    std::vector<Event> expected;
};

// PrintTo lets gtest show a case by its name instead of its raw bytes.
void PrintTo(const CycleCase &c, std::ostream *os)
{
    *os << c.name;
}

class WriteCycleCases : public WriteCycle, public ::testing::WithParamInterface<CycleCase> {};

TEST_P(WriteCycleCases, MakesExactlyThesePortOperations)
{
    const CycleCase &c = GetParam();
    // The base and the delay are globals that WriteBoardRegister reads, so they must be set before
    // the call.
    PortBase = c.base;
    StrobeDelay = c.delay;
    WriteBoardRegister(c.value, c.reg);
    EXPECT_EQ(fake::events(), c.expected);
    EXPECT_EQ(fake::registerWrites(c.base), (std::vector<vboard::RegisterWrite>{{c.reg, c.value}}));
}

// The cases cover both port bases, a value with no high nibble, and a zero delay. With a zero
// delay, both waits still happen.
INSTANTIATE_TEST_SUITE_P(
    Cycles, WriteCycleCases,
    ::testing::Values(
        CycleCase{"SegmentsOnLpt1",
                  888,
                  0x3F,
                  0,
                  1,
                  {out(888, 0x0C), out(888, 0x3C), out(890, 0x04), in(888, 0x3C), out(888, 0x34),
                   slept(1), in(888, 0x34), out(888, 0x3C), slept(1)}},
        CycleCase{"PositionHasNoHighNibble",
                  888,
                  2,
                  1,
                  1,
                  {out(888, 0x0D), out(888, 0x0D), out(890, 0x09), in(888, 0x0D), out(888, 0x05),
                   slept(1), in(888, 0x05), out(888, 0x0D), slept(1)}},
        CycleCase{"NibblesDifferOnLpt2",
                  632,
                  0xA5,
                  2,
                  7,
                  {out(632, 0x0E), out(632, 0xAE), out(634, 0x0E), in(632, 0xAE), out(632, 0xA6),
                   slept(7), in(632, 0xA6), out(632, 0xAE), slept(7)}},
        CycleCase{"ZeroDelayStillWaitsTwice",
                  632,
                  0x80,
                  3,
                  0,
                  {out(632, 0x0F), out(632, 0x8F), out(634, 0x0B), in(632, 0x8F), out(632, 0x87),
                   slept(0), in(632, 0x87), out(632, 0x8F), slept(0)}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(WriteCycle, StrobeEdgesCarryWhatThePortReadsBack)
{
    // A port whose D6 is held high and whose D0 is held low by the hardware.
    fake::setReadBack([](uint16_t port, uint8_t last) {
        // Read-back 0x8D becomes (0x8D | 0x40) & ~0x01 = 0xCC, so the strobe goes out as 0xC4 and
        // back as 0xCC. The edges are built from what is read, not from what was written.
        return port == 888 ? static_cast<uint8_t>((last | 0x40) & ~0x01) : last;
    });
    WriteBoardRegister(0x81, 1);
    const std::vector<Event> expected{
        out(888, 0x0D), out(888, 0x8D), out(890, 0x0A), in(888, 0xCC), out(888, 0xC4),
        slept(1),       in(888, 0xC4),  out(888, 0xCC), slept(1),
    };
    EXPECT_EQ(fake::events(), expected);
}

TEST_F(WriteCycle, EveryValueReachesEveryRegister)
{
    for (unsigned reg = 0; reg < 4; ++reg)
        for (unsigned value = 0; value < 256; ++value) {
            // The fake is reset for each value, so registerWrites holds only this one write.
            fake::reset();
            WriteBoardRegister(static_cast<uint8_t>(value), static_cast<uint8_t>(reg));
            ASSERT_EQ(fake::registerWrites(888),
                      (std::vector<vboard::RegisterWrite>{
                          {static_cast<uint8_t>(reg), static_cast<uint8_t>(value)}}))
                << "value " << value << " register " << reg;
        }
}

} // namespace
