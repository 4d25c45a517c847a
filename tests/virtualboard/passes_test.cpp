// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// How the board counts passes and holds times, from scripted register writes.
#include "boardmodel.h"
#include "boardview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

using vboard::BoardModel;

namespace {

// Register writes at given times, as a program's cycles would put them on the lines.
struct Script {
    BoardModel board;
    void write(uint8_t reg, uint8_t value, int64_t atNs)
    {
        for (const auto &[offset, v] : fake::cycleLines(reg, value))
            board.portWrite(offset, v, atNs);
    }
    // One pass of the four patterns, `stepNs` apart, each followed by dark.
    void pass(const std::array<uint8_t, 4> &patterns, int64_t &atNs, int64_t stepNs)
    {
        for (uint8_t p = 0; p < 4; ++p) {
            write(1, p, atNs);
            write(0, patterns[p], atNs);
            atNs += stepNs;
            write(0, 0, atNs);
        }
    }
};

constexpr int64_t Ms = 1'000'000;
constexpr std::array<uint8_t, 4> Patterns1234{0x06, 0x5B, 0x4F, 0x66};

// Which positions an eye sees lit ("X.X.": 0 and 2), each by its brightest segment.
std::string litPositions(const vboard::Levels &levels)
{
    std::string lit;
    for (int p = 0; p < 4; ++p)
        lit += *std::max_element(levels[p].begin(), levels[p].end()) > 0.5 ? 'X' : '.';
    return lit;
}

} // namespace

TEST(Passes, OnesStampedAtOneInstantCountForNothingInPassesPerSecond)
{
    Script s;
    s.write(3, 0x80, 0);
    int64_t t = Ms;
    for (int i = 0; i < 5; ++i) {
        int64_t same = t;
        s.pass(Patterns1234, same, 0);
    }
    EXPECT_EQ(s.board.passesInLastSecond(t), 0u);
    for (int i = 0; i < 5; ++i)
        s.pass(Patterns1234, t, Ms);
    s.write(1, 0, t);
    EXPECT_EQ(s.board.passesInLastSecond(t), 5u) << "the five with a length, closed by the last";
}

// At delay 50 a pass takes 1.2 s; one a little late is no stop.
TEST(Passes, ALatePassOfASlowDelayIsNoStop)
{
    Script s;
    s.write(3, 0x80, 0);
    int64_t t = Ms;
    for (int i = 0; i < 3; ++i)
        s.pass(Patterns1234, t, 300 * Ms);
    s.write(1, 0, t);
    s.write(0, 0x06, t);
    EXPECT_EQ(s.board.shown(t + 1300 * Ms), "1234");
    EXPECT_EQ(s.board.shown(t + 3700 * Ms), "1   ") << "three times the longest: stopped";
}

TEST(Passes, APassOfOnePositionIsAPass)
{
    Script s;
    s.write(3, 0x80, 0);
    int64_t t = Ms;
    for (int i = 0; i < 4; ++i) {
        s.write(1, 0, t);
        s.write(0, 0x5B, t);
        t += Ms;
        s.write(0, 0, t);
    }
    EXPECT_EQ(s.board.passesCompleted(), 3u);
    EXPECT_EQ(s.board.shown(t), "2   ");
}

// The decimal point takes no part in what a position reads as, however long it is lit.
TEST(Passes, TheDecimalPointLitLongerLeavesTheDigit)
{
    Script s;
    s.write(3, 0x80, 0);
    int64_t t = Ms;
    for (int i = 0; i < 2; ++i) {
        s.write(1, 0, t);
        s.write(0, 0x06, t);
        t += Ms;
        s.write(0, 0x80, t);
        t += 5 * Ms;
        s.write(0, 0, t);
        for (uint8_t p = 1; p < 4; ++p)
            s.write(1, p, t);
    }
    s.write(1, 0, t);
    EXPECT_EQ(s.board.shown(t), "1   ");
}

// No stretch between two times counts for more than an hour, so that no pair
// of times can overflow: a segment lit for two hours counts as lit for one.
TEST(Times, NoSpanCountsForMoreThanAnHour)
{
    Script s;
    const int64_t hour = 3600'000 * Ms;
    s.write(3, 0x80, 0);
    s.write(1, 0, Ms);
    s.write(0, 0x06, Ms);
    s.write(0, 0, Ms + 2 * hour); // position 0 lit two hours
    s.write(1, 1, Ms + 2 * hour);
    s.write(0, 0x06, Ms + 2 * hour);
    s.write(0, 0, Ms + 2 * hour + 36'000 * Ms); // position 1 lit a hundredth of an hour
    s.write(1, 0, Ms + 2 * hour + 36'000 * Ms);
    const auto levels = s.board.levels(Ms + 2 * hour + 36'000 * Ms);
    // (The writes' port time adds microseconds to an hour.)
    EXPECT_NEAR(levels[0][1], 1.0, 1e-6);
    EXPECT_NEAR(levels[1][1], 0.01, 1e-6) << "the pass counts as an hour long, as does position 0";
}

// A program that shows one pass and ends, then another that configures the
// board and sends a blank pass: the board reads blank at once, not the first
// program's number for several times the gap between them.
TEST(Passes, ANewProgramsBlankPassReadsBlankAtOnce)
{
    Script s;
    s.write(3, 0x80, 0);
    int64_t t = Ms;
    s.pass({0x3F, 0x3F, 0x3F, 0x3F}, t, Ms);
    t += 2'000 * Ms; // the first program has ended; the next starts
    s.write(3, 0x80, t);
    s.pass({0, 0, 0, 0}, t, Ms);
    EXPECT_EQ(s.board.shown(t + Ms), "    ");
    EXPECT_EQ(BoardModel::litFraction(s.board.levels(t + Ms)), 0.0);
}

// At delay 99 a real display lights one position after another, each for a
// few hundred milliseconds: the eye's picture shows that position alone, and
// is dark within the persistence after the passes stop. At delay 1 the eye
// blends the passes into four steady digits.
TEST(Passes, TheEyeSeesSlowPassesPositionByPositionAndFastOnesSteady)
{
    // One cycle as the board routines time it: the strobe low and high for the delay each.
    const auto cycle = [](Script &s, uint8_t reg, uint8_t value, int64_t &t, int64_t delayNs) {
        s.write(reg, value, t + delayNs); // latched at the strobe's rise
        t += 2 * delayNs;
    };
    const auto passes = [&](Script &s, int count, int64_t &t, int64_t delayNs,
                            const std::function<void(int position, int64_t litAt)> &during) {
        for (int n = 0; n < count; ++n)
            for (uint8_t p = 0; p < 4; ++p) {
                cycle(s, 1, p, t, delayNs);
                cycle(s, 0, Patterns1234[p], t, delayNs);
                if (during)
                    during(p, t);
                cycle(s, 0, 0, t, delayNs);
            }
    };

    Script slow;
    slow.write(3, 0x80, 0);
    int64_t t = Ms;
    passes(slow, 2, t, 99 * Ms, {});
    std::vector<std::string> seen;
    passes(slow, 1, t, 99 * Ms,
           [&](int, int64_t litAt) { seen.push_back(litPositions(slow.board.seen(litAt))); });
    EXPECT_EQ(seen, (std::vector<std::string>{"X...", ".X..", "..X.", "...X"}));
    EXPECT_EQ(litPositions(slow.board.seen(t + BoardModel::PersistenceNs)), "....")
        << "dark once the persistence has passed after the last pass";
    EXPECT_EQ(slow.board.shown(t + BoardModel::PersistenceNs), "1234")
        << "the reading keeps its own rule";

    Script fast;
    fast.write(3, 0x80, 0);
    t = Ms;
    passes(fast, 20, t, Ms, {});
    for (const int64_t at : {t, t + 5 * Ms}) {
        const auto levels = BoardModel::relativeToBrightest(fast.board.seen(at));
        EXPECT_EQ(litPositions(levels), "XXXX") << "steady, all four";
    }
    EXPECT_EQ(litPositions(fast.board.seen(t + 2 * BoardModel::PersistenceNs)), "....")
        << "and dark soon after the passes stop";
}

// What the eye saw in the last persistence counts whole: a slow pass's
// position, darkened a moment ago, still reads lit for the rest of the
// window; and a slowdown after fast passes shows the slow picture as soon as
// the pass open is longer than the persistence, not the blend of the old
// fast passes.
TEST(Passes, TheEyeKeepsWhatWasLitWithinItsPersistenceAndFollowsASlowdown)
{
    Script slow;
    slow.write(3, 0x80, 0);
    int64_t t = Ms;
    slow.pass(Patterns1234, t, 200 * Ms);
    // Position 1 lit for 200 ms, then darkened with position 2 selected.
    slow.write(1, 1, t);
    slow.write(0, Patterns1234[1], t);
    t += 200 * Ms;
    slow.write(0, 0, t);
    slow.write(1, 2, t + Ms);
    EXPECT_EQ(litPositions(slow.board.seen(t + 10 * Ms)), ".X..") << "30 of the last 40 ms lit";
    EXPECT_EQ(litPositions(slow.board.seen(t + 30 * Ms)), "....") << "10 of 40";

    Script slowdown;
    slowdown.write(3, 0x80, 0);
    t = Ms;
    for (int i = 0; i < 20; ++i)
        slowdown.pass(Patterns1234, t, 2 * Ms);
    ASSERT_EQ(litPositions(BoardModel::relativeToBrightest(slowdown.board.seen(t))), "XXXX");
    // Then at delay 99: position 0 selected and lit, and held.
    slowdown.write(1, 0, t);
    slowdown.write(0, Patterns1234[0], t);
    EXPECT_EQ(litPositions(slowdown.board.seen(t + 100 * Ms)), "X...");
}
