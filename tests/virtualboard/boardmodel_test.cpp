#include "boardmodel.h"
#include "boardstate.h"
#include "boardview.h"
#include "display.h"
#include "fakeport.h"
#include "writecycle.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using vboard::BoardModel;
using vboard::RegisterWrite;

struct LineStep {
    unsigned offset;
    uint8_t value;
};

struct DecodeCase {
    const char *name;
    std::vector<LineStep> steps;
    std::vector<RegisterWrite> expected;
};

void PrintTo(const DecodeCase &c, std::ostream *os)
{
    *os << c.name;
}

class Decoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decoding, LatchesOnTheRisingStrobeOnly)
{
    BoardModel board;
    int64_t t = 0;
    for (const LineStep &step : GetParam().steps)
        board.portWrite(step.offset, step.value, ++t);
    EXPECT_EQ(board.writes(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, Decoding,
    ::testing::Values(
        DecodeCase{"ConfigurationWrite",
                   {{0, 0x0F}, {0, 0x8F}, {2, 0x0B}, {0, 0x87}, {0, 0x8F}},
                   {{3, 0x80}}},
        DecodeCase{"StrobeFallsAndNeverRises", {{0, 0x0C}, {0, 0x3C}, {2, 0x04}, {0, 0x34}}, {}},
        DecodeCase{
            "D2LowLatchesNothing", {{0, 0x08}, {0, 0x38}, {2, 0x04}, {0, 0x30}, {0, 0x38}}, {}},
        DecodeCase{"ControlInvertedOnC0C1C3",
                   {{0, 0x0D}, {0, 0xAD}, {2, 0x0E}, {0, 0xA5}, {0, 0xAD}},
                   {{1, 0xA5}}},
        // The hardware holds D6 high: edges built from what it reads back carry it.
        DecodeCase{"EdgesFromReadBackValues",
                   {{0, 0x0C}, {0, 0x0C}, {2, 0x0B}, {0, 0x44}, {0, 0x4C}},
                   {{0, 0x40}}},
        DecodeCase{"FirstWriteOnlySetsTheLevels", {{0, 0x0F}}, {}}),
    [](const auto &info) { return std::string(info.param.name); });

// A recorded session on the port, timed as it ran: each wait takes its
// milliseconds, each port operation a microsecond.
class Timed : public ::testing::Test {
protected:
    void SetUp() override { fake::resetToStartedBoard(); }

    // The window spans two whole passes (24 waits of 1 ms and 84 port operations
    // each), so that every position is seen for the same time.
    BoardModel replay(int64_t &endNs)
    {
        BoardModel board(2 * (24'000'000 + 84'000));
        int64_t t = 1'000'000'000;
        for (const fake::Event &e : fake::events()) {
            t += e.kind == fake::Event::Wait ? int64_t(e.value) * 1'000'000 : 1'000;
            if (e.kind == fake::Event::Out)
                board.portWrite(e.port - Lpt1Base, static_cast<uint8_t>(e.value), t);
        }
        endNs = t;
        return board;
    }

    void show(const char *digits)
    {
        for (int i = 0; i < 4; ++i)
            DigitPatterns[i] = SegmentTable[digits[i] - '0'];
    }
};

TEST_F(Timed, ProgramsPassShowsTheDigitsWithoutGhosts)
{
    ConfigureBoard();
    show("1234");
    for (int pass = 0; pass < 10; ++pass)
        RefreshDisplay();
    int64_t end = 0;
    const BoardModel board = replay(end);
    EXPECT_EQ(board.shown(end), "1234");
    // Position 0 shows a "1": b and c lit, nothing of the "2" beside it.
    EXPECT_GT(board.brightness(0, 1, end), 0.05);
    EXPECT_GT(board.brightness(0, 2, end), 0.05);
    for (int segment : {0, 3, 4, 5, 6})
        EXPECT_EQ(board.brightness(0, segment, end), 0.0) << "segment " << segment;
}

TEST_F(Timed, PatternBeforeSelectGhostsTheNeighbour)
{
    ConfigureBoard();
    show("1234");
    for (int pass = 0; pass < 10; ++pass)
        for (uint8_t i = 0; i < 4; ++i) {
            WriteBoardRegister(DigitPatterns[i], 0);
            WriteBoardRegister(i, 1);
            WriteBoardRegister(0, 0);
        }
    int64_t end = 0;
    const BoardModel board = replay(end);
    // Each position shows its digit overlaid with the next one's: 1+2 and 2+3
    // are no digit, 3+4 reads as a 9, and 4+1 as a 4.
    EXPECT_EQ(board.shown(end), "??94");
}

TEST_F(Timed, BoardThatMissedTheModeWordStaysDark)
{
    show("8888");
    for (int pass = 0; pass < 10; ++pass)
        RefreshDisplay();
    int64_t end = 0;
    const BoardModel board = replay(end);
    EXPECT_FALSE(board.configured());
    EXPECT_EQ(board.shown(end), "    ");
    EXPECT_EQ(board.writes().size(), 120u) << "it still sees every write";
}

TEST(Chip, ModeWordClearsThePortsAndBitSetOnlyTouchesPortC)
{
    BoardModel board;
    int64_t t = 0;
    const auto write = [&](uint8_t reg, uint8_t value) {
        // One write cycle as the lines carry it.
        const uint8_t a = reg | 0x0C;
        board.portWrite(0, a, ++t);
        board.portWrite(0, (value & 0xF0) | a, ++t);
        board.portWrite(2, (value & 0x0F) ^ 0x0B, ++t);
        board.portWrite(0, ((value & 0xF0) | a) & 0xF7, ++t);
        board.portWrite(0, (value & 0xF0) | a, ++t);
    };
    write(0, 0x7F);
    write(1, 2);
    EXPECT_FALSE(board.configured());
    EXPECT_EQ(board.chipPort(0), 0) << "inputs until the mode word";
    EXPECT_EQ(board.shown(t), "    ");

    write(3, 0x80);
    EXPECT_TRUE(board.configured());
    write(0, 0x06);
    write(1, 2);
    EXPECT_EQ(board.chipPort(0), 0x06);
    EXPECT_EQ(board.chipPort(1), 2);
    write(3, 0x07); // set bit 3 of port C
    EXPECT_EQ(board.chipPort(2), 0x08);
    EXPECT_EQ(board.chipPort(0), 0x06);
    write(3, 0x06); // reset it
    EXPECT_EQ(board.chipPort(2), 0x00);
    write(3, 0x80);
    EXPECT_EQ(board.chipPort(0), 0);
    EXPECT_EQ(board.chipPort(1), 0);
}

TEST(Chip, BothShapesOfSixSevenAndNine)
{
    for (const auto &[segments, digit] : std::vector<std::pair<uint8_t, int>>{
             {0x7D, 6}, {0x7C, 6}, {0x07, 7}, {0x27, 7}, {0x6F, 9}, {0x67, 9}, {0x5F, -1}, {0, -1}})
        EXPECT_EQ(BoardModel::digitOf(segments), digit) << std::hex << int(segments);
}

} // namespace
