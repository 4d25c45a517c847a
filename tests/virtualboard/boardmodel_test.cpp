// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "boardmodel.h"
#include "boardstate.h"
#include "boardview.h"
#include "display.h"
#include "fakeport.h"
#include "writecycle.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>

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
    vboard::D2Reading reading = vboard::D2Reading::Select;
};

void PrintTo(const DecodeCase &c, std::ostream *os)
{
    *os << c.name;
}

class Decoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decoding, LatchesOnTheRisingStrobeOnly)
{
    BoardModel board;
    board.setD2Reading(GetParam().reading);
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
        // A board that ignores D2 latches on every rise of the strobe.
        DecodeCase{"D2IgnoredLatchesOnEveryRise",
                   {{0, 0x08},
                    {0, 0x38},
                    {2, 0x04},
                    {0, 0x30},
                    {0, 0x38},
                    {0, 0x3C},
                    {0, 0x34},
                    {0, 0x3D}},
                   {{0, 0x3F}, {1, 0x3F}},
                   vboard::D2Reading::Ignored},
        DecodeCase{"ControlInvertedOnC0C1C3",
                   {{0, 0x0D}, {0, 0xAD}, {2, 0x0E}, {0, 0xA5}, {0, 0xAD}},
                   {{1, 0xA5}}},
        // The hardware holds D6 high: edges built from what it reads back carry it.
        DecodeCase{"EdgesFromReadBackValues",
                   {{0, 0x0C}, {0, 0x0C}, {2, 0x0B}, {0, 0x44}, {0, 0x4C}},
                   {{0, 0x40}}},
        DecodeCase{"FirstWriteOnlySetsTheLevels", {{0, 0x0F}}, {}}),
    [](const auto &info) { return std::string(info.param.name); });

// A recorded session on the port, replayed as it might have run: each wait
// takes its milliseconds and, on a busy machine, up to `jitterMs` more; each
// port operation a microsecond. What the board reads is sampled at every
// write once the first pass is complete.
class Timed : public ::testing::Test {
protected:
    void SetUp() override { fake::resetToStartedBoard(); }

    struct Replay {
        std::set<std::string> readings;
        int64_t endNs = 0;
    };

    // stallAtWait: a wait (counted from the start) that lasts stallMs instead.
    Replay replay(BoardModel &board, double jitterMs = 0, int stallAtWait = -1, int stallMs = 0)
    {
        std::mt19937 random(12345);
        std::uniform_real_distribution<double> stretch(0, jitterMs);
        Replay result;
        int64_t t = 1'000'000'000;
        int waits = 0;
        for (const fake::Event &e : fake::events()) {
            if (e.kind == fake::Event::Wait) {
                const double ms = waits++ == stallAtWait ? stallMs : e.value + stretch(random);
                t += static_cast<int64_t>(ms * 1e6);
            } else {
                t += 1'000;
            }
            if (e.kind != fake::Event::Out)
                continue;
            board.portWrite(e.port - Lpt1Base, static_cast<uint8_t>(e.value), t);
            if (board.passesCompleted() > 0)
                result.readings.insert(board.shown(t));
        }
        result.endNs = t;
        return result;
    }

    void show(const char *digits)
    {
        for (int i = 0; i < 4; ++i)
            DigitPatterns[i] = SegmentTable[digits[i] - '0'];
    }
    void passes(int count)
    {
        for (int pass = 0; pass < count; ++pass)
            RefreshDisplay();
    }
};

TEST_F(Timed, SteadyPassesReadTheDigitsAtEveryDelayThroughJitter)
{
    for (const uint8_t delay : {0, 1, 3, 12, 99}) {
        for (const double jitterMs : {0.0, 6.0}) {
            SCOPED_TRACE(testing::Message() << "delay " << int(delay) << ", jitter " << jitterMs);
            fake::resetToStartedBoard();
            StrobeDelay = delay;
            ConfigureBoard();
            show("1234");
            passes(delay == 99 ? 6 : 30);
            BoardModel board;
            const Replay seen = replay(board, jitterMs);
            EXPECT_EQ(seen.readings, std::set<std::string>{"1234"});
            EXPECT_EQ(board.passesCompleted(), delay == 99 ? 5u : 29u);
        }
    }
}

TEST_F(Timed, PictureIsTheLitFractionOverWholePasses)
{
    ConfigureBoard();
    show("1234");
    passes(30);
    BoardModel board;
    const Replay seen = replay(board, 6.0);
    const vboard::Levels levels = board.levels(seen.endNs);
    // Position 0 shows a "1": b and c lit for two of the pass's 24 waits,
    // nothing of the "2" beside it.
    EXPECT_GT(levels[0][1], 0.06);
    EXPECT_LT(levels[0][1], 0.11);
    EXPECT_DOUBLE_EQ(levels[0][1], levels[0][2]);
    for (int segment : {0, 3, 4, 5, 6, 7})
        EXPECT_EQ(levels[0][segment], 0.0) << "segment " << segment;
    EXPECT_EQ(levels[3][0], 0.0) << "a 4 has no segment a";
    // The same whole passes a moment later: the picture does not pulse.
    EXPECT_EQ(board.levels(seen.endNs + 5'000'000), levels);
}

TEST_F(Timed, AtDelayZeroTheDigitsAreLitAlikeThroughAFastWire)
{
    // The virtual wire takes a write in tens of ns, where a port takes a
    // microsecond; now and then the machine is away for 20 us (an interrupt,
    // another thread). Such a stall while one digit is lit must not make it
    // the brightest: a port's own write times set how long each is lit.
    StrobeDelay = 0;
    ConfigureBoard();
    const std::vector<fake::Event> configuration = fake::events();
    fake::events().clear();
    show("8888");
    passes(1);
    const std::vector<fake::Event> pass = fake::events();
    // Passes a millisecond apart, as the window's timer makes them, or back to
    // back, as 7segment-show makes them: a port's writes make up the time the
    // digits are lit and the passes' time alike, so the lit fraction is the
    // real one (2 % and a third), not over 1 where the wire's time is left out.
    const struct {
        int64_t gapNs;
        double lit;
    } cases[] = {{1'000'000, 0.02}, {0, 1.0 / 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "passes " << c.gapNs << " ns apart");
        std::mt19937 random(7);
        std::uniform_int_distribution<int64_t> operation(20, 100);
        std::bernoulli_distribution away(1.0 / 400);
        BoardModel board;
        int64_t t = 1'000'000'000;
        const auto replay = [&](const std::vector<fake::Event> &events) {
            for (const fake::Event &e : events) {
                t += operation(random) + (away(random) ? 20'000 : 0);
                if (e.kind == fake::Event::Out)
                    board.portWrite(e.port - Lpt1Base, static_cast<uint8_t>(e.value), t);
            }
        };
        replay(configuration);
        for (int p = 0; p < 300; ++p, t += c.gapNs)
            replay(pass);
        const vboard::Levels levels = board.levels(t);
        EXPECT_NEAR(BoardModel::litFraction(levels), c.lit, c.lit / 5);
        const vboard::Levels seen = BoardModel::relativeToBrightest(levels);
        for (int position = 0; position < 4; ++position)
            EXPECT_GT(seen[position][0], 0.8) << "position " << position;
    }
}

// An eye finds the digits as bright as they are lit for: at delay 0 a pass of
// writes, then the window's 1 ms timer, lights them 2 % of the time, dim but
// plainly lit beside the unlit segments; at delay 1 (33 %) brighter; a digit
// lit on its own at delay 99, full. Brighter the more of the time it is lit.
TEST_F(Timed, AnEyeFindsTheDigitsAsBrightAsTheyAreLit)
{
    double bright[2] = {};
    for (const uint8_t delay : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "delay " << int(delay));
        fake::resetToStartedBoard();
        StrobeDelay = delay;
        ConfigureBoard();
        show("1234");
        passes(100);
        // Through the virtual wire (60 ns an operation), each pass followed
        // by the rest of the timer's millisecond.
        BoardModel board;
        int64_t t = 1'000'000'000;
        int waits = 0;
        for (const fake::Event &e : fake::events()) {
            t += e.kind == fake::Event::Wait ? int64_t(e.value) * 1'000'000 : 60;
            if (e.kind == fake::Event::Out)
                board.portWrite(e.port - Lpt1Base, static_cast<uint8_t>(e.value), t);
            // The configuration's cycle has two waits, a pass 24.
            if (e.kind == fake::Event::Wait && ++waits > 2 && (waits - 2) % 24 == 0)
                t += 1'000'000;
        }
        const double lit = BoardModel::litFraction(board.levels(t));
        EXPECT_NEAR(lit, delay == 0 ? 0.02 : 1.0 / 3, delay == 0 ? 0.005 : 0.03);
        const vboard::Levels eye = BoardModel::perceived(board.seen(t));
        bright[delay] = eye[0][1]; // b of the "1"
        EXPECT_NEAR(eye[0][1], eye[3][1], 0.01) << "the digits alike";
        EXPECT_EQ(eye[0][0], 0.0) << "a of the \"1\" unlit";
    }
    EXPECT_GT(bright[0], 0.2) << "plainly lit at delay 0";
    EXPECT_LT(bright[0], bright[1] - 0.2) << "and plainly dimmer than at delay 1";
    EXPECT_LT(bright[1], 1.0);

    // At delay 99, position 0 lit on its own for 99 ms.
    fake::resetToStartedBoard();
    StrobeDelay = 99;
    ConfigureBoard();
    show("1234");
    passes(2);
    WriteBoardRegister(0, 1);
    WriteBoardRegister(DigitPatterns[0], 0);
    BoardModel board;
    const vboard::Levels eye = BoardModel::perceived(board.seen(replay(board).endNs));
    EXPECT_EQ(eye[0][1], 1.0);
    EXPECT_EQ(eye[1][0], 0.0) << "the others dark";

    double previous = -1;
    for (int percent = 0; percent <= 40; ++percent) {
        vboard::Levels levels{};
        levels[0][0] = percent / 100.0;
        const double seen = BoardModel::perceived(levels)[0][0];
        EXPECT_TRUE(percent <= 25 ? seen > previous : seen == 1.0) << percent << " %";
        previous = seen;
    }
}

TEST_F(Timed, PictureReachesBackAtLeastATenthOfASecond)
{
    // 8888 for a while, then four whole passes (96 ms) of 1111: the picture still
    // holds some of the eights' segment a, the reading is all ones.
    ConfigureBoard();
    show("8888");
    passes(20);
    show("1111");
    passes(5); // the last one stays open
    BoardModel board;
    const Replay seen = replay(board);
    EXPECT_EQ(board.shown(seen.endNs), "1111");
    const vboard::Levels levels = board.levels(seen.endNs);
    EXPECT_GT(levels[0][0], 0.0) << "segment a, lit only in the eights";
    EXPECT_LT(levels[0][0], levels[0][1]);
}

TEST_F(Timed, StallWhileADigitIsLitKeepsTheReading)
{
    ConfigureBoard();
    show("1234");
    passes(12);
    BoardModel board;
    // Pass 6, position 1's pattern is up: its wait lasts half a second.
    const Replay seen = replay(board, 2.0, 2 + 5 * 24 + 3 * 2 + 3, 500);
    EXPECT_EQ(seen.readings, std::set<std::string>{"1234"});
}

TEST_F(Timed, DarkTurnsBlankAndOtherPatternsQuestionMarks)
{
    ConfigureBoard();
    DigitPatterns = {0x06, 0x00, 0x49, 0x40};
    passes(5);
    BoardModel board;
    EXPECT_EQ(replay(board, 1.0).readings, std::set<std::string>{"1 ?-"});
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
    BoardModel board;
    // Each position shows its digit overlaid with the next one's: 1+2 and 2+3
    // are no digit, 3+4 reads as a 9, and 4+1 as a 4.
    EXPECT_EQ(replay(board, 3.0).readings, std::set<std::string>{"??94"});
}

TEST_F(Timed, StoppedPassesLeaveWhatIsLitNow)
{
    ConfigureBoard();
    show("1234");
    passes(10);
    BoardModel board;
    const Replay seen = replay(board);
    EXPECT_EQ(board.shown(seen.endNs + 100'000'000), "1234") << "a pause is no stop";
    const int64_t later = seen.endNs + 2 * BoardModel::StoppedNs;
    EXPECT_EQ(board.shown(later), "    ") << "the last pass left the display dark";
    EXPECT_EQ(board.levels(later), vboard::Levels{});
    EXPECT_EQ(board.passesInLastSecond(later), 0u);
}

TEST_F(Timed, BoardThatMissedTheModeWordStaysDark)
{
    show("8888");
    passes(10);
    BoardModel board;
    const Replay seen = replay(board);
    EXPECT_FALSE(board.configured());
    EXPECT_EQ(board.shown(seen.endNs), "    ");
    EXPECT_EQ(board.writes().size(), 120u) << "it still sees every write";
}

TEST(Times, OutOfOrderAndExtremeTimesCannotOverflowOrRunBackwards)
{
    BoardModel board;
    const auto write = [&](uint8_t reg, uint8_t value, int64_t at) {
        for (const auto &[offset, v] : fake::cycleLines(reg, value))
            board.portWrite(offset, v, at);
    };
    write(3, 0x80, INT64_MIN);
    for (const int64_t at : {INT64_MIN, INT64_MAX, int64_t(0), INT64_MIN}) {
        for (uint8_t p = 0; p < 4; ++p) {
            write(1, p, at);
            write(0, 0x7F, at);
            write(0, 0, at);
        }
    }
    EXPECT_EQ(board.passesCompleted(), 3u);
    EXPECT_EQ(board.shown(INT64_MAX), "    ") << "all at once, no position was lit for any time";
}

TEST(Chip, ModeWordClearsThePortsAndBitSetOnlyTouchesPortC)
{
    BoardModel board;
    int64_t t = 0;
    const auto write = [&](uint8_t reg, uint8_t value) {
        for (const auto &[offset, v] : fake::cycleLines(reg, value))
            board.portWrite(offset, v, ++t);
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
