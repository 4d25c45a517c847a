// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// The timer's switch: on twice keeps it running, a refusal raises and leaves it off.
#include "exceptions.h"
#include "timer.h"

#include <QAbstractEventDispatcher>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(TimerSwitch, OnTwiceKeepsTheRunningTimerAndRefusalRaises)
{
    Timer timer;
    timer.setInterval(1);
    timer.setEnabled(true);
    EXPECT_TRUE(timer.enabled());
    int ticks = 0;
    QObject::connect(&timer, &Timer::tick, [&] { ++ticks; });
    // On while on asks the platform for nothing: no new timer, so no refusal.
    Timer::setRefusedForTesting(true);
    EXPECT_NO_THROW(timer.setEnabled(true));
    Timer::setRefusedForTesting(false);
    QTest::qWait(20);
    EXPECT_GT(ticks, 0);
    timer.setEnabled(false);
    Timer::setRefusedForTesting(true);
    try {
        timer.setEnabled(true);
        ADD_FAILURE() << "no exception";
    } catch (const EOutOfResources &e) {
        EXPECT_STREQ(e.what(), "Not enough timers available");
    }
    EXPECT_FALSE(timer.enabled());
    Timer::setRefusedForTesting(false);
}

TEST(TimerSwitch, NewIntervalThatCannotBeArmedRaisesAndLeavesItOff)
{
    Timer timer;
    timer.setInterval(1);
    timer.setEnabled(true);
    Timer::setRefusedForTesting(true);
    EXPECT_THROW(timer.setInterval(5), EOutOfResources);
    Timer::setRefusedForTesting(false);
    EXPECT_FALSE(timer.enabled());
    EXPECT_EQ(timer.interval(), 5);
    int ticks = 0;
    QObject::connect(&timer, &Timer::tick, [&] { ++ticks; });
    QTest::qWait(20);
    EXPECT_EQ(ticks, 0);
}

// A running timer given a new interval runs on that one alone: the platform
// holds one timer for it, with the new interval, however often it changes.
TEST(TimerSwitch, ANewIntervalReplacesTheRunningTimer)
{
    Timer timer;
    timer.setInterval(1);
    timer.setEnabled(true);
    for (int interval : {2, 3, 50})
        timer.setInterval(interval);
    const auto timers = QAbstractEventDispatcher::instance()->registeredTimers(&timer);
    ASSERT_EQ(timers.size(), 1);
    EXPECT_EQ(timers.front().interval, 50);
    timer.setEnabled(false);
    EXPECT_TRUE(QAbstractEventDispatcher::instance()->registeredTimers(&timer).isEmpty());
}

} // namespace
