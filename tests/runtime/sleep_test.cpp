// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// The OS wait against the clock: never early, 0 at once, and the thread's timer
// slack lowered so that short waits do not stretch. No upper bound on a wait is
// tested here; how close the waits come is measured by `make bench`.
#include "sleep.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/prctl.h>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

TEST(Sleep, NeverReturnsBeforeItsTime)
{
    for (const uint32_t ms : {1u, 2u, 5u, 12u}) {
        for (int i = 0; i < 3; ++i) {
            const auto start = Clock::now();
            Sleep(ms);
            EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(ms)) << ms << " ms";
        }
    }
}

TEST(Sleep, ZeroDoesNotWait)
{
    // A thousand zero waits against one millisecond: a real wait of any length
    // would take a second.
    const auto start = Clock::now();
    for (int i = 0; i < 1000; ++i)
        Sleep(0);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
}

TEST(Sleep, EveryThreadThatWaitsLowersItsOwnSlack)
{
    // A thread starts with its creator's slack; these start with Linux's
    // default, as threads made before any wait do.
    const auto slackAfterWaiting = [] {
        long slack = -1;
        std::thread([&] {
            ::prctl(PR_SET_TIMERSLACK, 50'000UL, 0, 0, 0);
            Sleep(1);
            slack = ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
        }).join();
        return slack;
    };
    Sleep(1);
    EXPECT_EQ(::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), 1);
    EXPECT_EQ(slackAfterWaiting(), 1) << "a second thread";
    EXPECT_EQ(slackAfterWaiting(), 1) << "and a third";
}

} // namespace
