// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "boardstate.h"
#include "boardview.h"
#include "display.h"
#include "fakeport.h"
#include "writecycle.h"

#include <gtest/gtest.h>

namespace {

using vboard::RegisterWrite;

class Display : public ::testing::Test {
protected:
    void SetUp() override { fake::resetToStartedBoard(); }

    void show(std::array<int, 4> digits)
    {
        for (int i = 0; i < 4; ++i)
            DigitPatterns[i] = SegmentTable[digits[i]];
    }
};

TEST_F(Display, SegmentTableDrawsEachDigit)
{
    const std::array<uint8_t, 10> expected{0x3F, 0x06, 0x5B, 0x4F, 0x66,
                                           0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    EXPECT_EQ(SegmentTable, expected);
    for (int digit = 0; digit < 10; ++digit)
        EXPECT_EQ(vboard::BoardModel::digitOf(SegmentTable[digit]), digit);
}

TEST_F(Display, PassSelectsEachPositionWhileDark)
{
    show({1, 2, 3, 4});
    ConfigureBoard();
    fake::events().clear();
    RefreshDisplay();

    const std::vector<RegisterWrite> expected{
        {1, 0}, {0, 0x06}, {0, 0}, {1, 1}, {0, 0x5B}, {0, 0},
        {1, 2}, {0, 0x4F}, {0, 0}, {1, 3}, {0, 0x66}, {0, 0},
    };
    EXPECT_EQ(fake::registerWrites(888), expected);

    int waits = 0;
    for (const fake::Event &e : fake::events())
        if (e.kind == fake::Event::Wait) {
            EXPECT_EQ(e.value, 1u);
            ++waits;
        }
    EXPECT_EQ(waits, 24);
}

// The driver says the port came back (its writes went nowhere meanwhile): that
// pass begins with the configuration write, and only that one.
TEST_F(Display, PortReachedAnewGetsTheConfigurationBeforeThePass)
{
    show({1, 2, 3, 4});
    fake::events().clear();
    fake::portReachedAnew();
    RefreshDisplay();
    RefreshDisplay();
    const std::vector<RegisterWrite> pass{
        {1, 0}, {0, 0x06}, {0, 0}, {1, 1}, {0, 0x5B}, {0, 0},
        {1, 2}, {0, 0x4F}, {0, 0}, {1, 3}, {0, 0x66}, {0, 0},
    };
    std::vector<RegisterWrite> expected{{3, 0x80}};
    expected.insert(expected.end(), pass.begin(), pass.end());
    expected.insert(expected.end(), pass.begin(), pass.end());
    EXPECT_EQ(fake::registerWrites(888), expected);
}

// Back in the middle of a pass: the configuration goes before the very next
// cycle, not at the next pass, and the pass starts over, so the board sees
// nothing unconfigured and whole passes after it.
TEST_F(Display, PortReachedAnewMidPassGetsTheConfigurationAtTheNextCycle)
{
    show({1, 2, 3, 4});
    const std::vector<RegisterWrite> pass{
        {1, 0}, {0, 0x06}, {0, 0}, {1, 1}, {0, 0x5B}, {0, 0},
        {1, 2}, {0, 0x4F}, {0, 0}, {1, 3}, {0, 0x66}, {0, 0},
    };
    for (std::size_t cycles : {1u, 4u, 11u}) {
        SCOPED_TRACE(cycles);
        fake::events().clear();
        RefreshDisplay();
        const std::size_t eventsPerCycle = fake::events().size() / pass.size();
        fake::events().clear();
        // Within the cycle after `cycles` whole ones.
        fake::portReachedAnewAfter(eventsPerCycle * (cycles - 1) + 1);
        RefreshDisplay();
        std::vector<RegisterWrite> expected(pass.begin(), pass.begin() + long(cycles));
        expected.push_back({3, 0x80});
        expected.insert(expected.end(), pass.begin(), pass.end());
        EXPECT_EQ(fake::registerWrites(888), expected);
    }
}

// A port that comes back at every cycle (a flapping cable) gets the
// configuration before each, and the pass starts over once only: the pass
// ends, and the window that called it goes on.
TEST_F(Display, AFlappingPortStillEndsThePass)
{
    show({1, 2, 3, 4});
    const std::vector<RegisterWrite> pass{
        {1, 0}, {0, 0x06}, {0, 0}, {1, 1}, {0, 0x5B}, {0, 0},
        {1, 2}, {0, 0x4F}, {0, 0}, {1, 3}, {0, 0x66}, {0, 0},
    };
    fake::events().clear();
    fake::portFlaps(1000); // more than any pass asks, however it starts over
    RefreshDisplay();
    std::vector<RegisterWrite> expected;
    for (const RegisterWrite &w : pass) {
        expected.push_back({3, 0x80});
        expected.push_back(w);
    }
    EXPECT_EQ(fake::registerWrites(888), expected);
}

TEST_F(Display, PassLeavesTheDisplayDark)
{
    show({8, 8, 8, 8});
    ConfigureBoard();
    RefreshDisplay();
    RefreshDisplay();
    const vboard::BoardModel board = fake::boardSees(888);
    ASSERT_TRUE(board.configured());
    EXPECT_EQ(board.chipPort(0), 0);
    EXPECT_EQ(board.chipPort(1), 3);
}

TEST_F(Display, ZeroDelayPassStillMakesEveryCycle)
{
    StrobeDelay = 0;
    show({0, 0, 0, 0});
    RefreshDisplay();
    const auto writes = fake::registerWrites(888);
    ASSERT_EQ(writes.size(), 12u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(writes[3 * i + 1], (RegisterWrite{0, 0x3F}));
    EXPECT_EQ(fake::events().size(), 12u * 9u);
}

// What the board latches: a lit pattern only ever under the position it belongs to.
TEST_F(Display, NoPatternIsLatchedUnderAnotherPosition)
{
    for (const std::array<int, 4> digits :
         {std::array{1, 2, 3, 4}, std::array{9, 0, 7, 6}, std::array{5, 5, 2, 8}}) {
        fake::reset();
        show(digits);
        for (int pass = 0; pass < 3; ++pass)
            RefreshDisplay();
        int selected = -1;
        for (const RegisterWrite &w : fake::registerWrites(888)) {
            if (w.reg == 1)
                selected = w.value;
            else if (w.reg == 0 && w.value != 0) {
                ASSERT_GE(selected, 0);
                EXPECT_EQ(w.value, DigitPatterns[selected])
                    << "pattern 0x" << std::hex << int(w.value) << " under position " << selected;
            }
        }
    }
}

} // namespace
