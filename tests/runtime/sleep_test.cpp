// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// The OS wait against the clock: never early, 0 at once, and the thread's timer
// slack lowered so that short waits do not stretch. No upper bound on a wait is
// tested here; how close the waits come is measured by `make bench`.
#include "clock.h"
#include "sleep.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <pthread.h>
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

// Signals that interrupt a wait again and again never make it short: the
// strobe stays low for its whole delay however many arrive.
TEST(Sleep, AStormOfSignalsNeverShortensIt)
{
    struct sigaction quiet {};
    quiet.sa_handler = [](int) {};
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGUSR1, &quiet, &before), 0); // no SA_RESTART: each one interrupts
    const pthread_t waiter = ::pthread_self();
    std::atomic<bool> done{false};
    std::atomic<int> sent{0};
    std::thread storm([&] {
        while (!done) {
            ::pthread_kill(waiter, SIGUSR1);
            ++sent;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    for (int i = 0; i < 5; ++i) {
        const auto start = Clock::now();
        Sleep(20);
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(20)) << "wait " << i;
    }
    done = true;
    storm.join();
    ::sigaction(SIGUSR1, &before, nullptr);
    EXPECT_GT(sent.load(), 2) << "the waits were interrupted more than once";
}

// The project's one clock advances with the time, in nanoseconds.
TEST(Clock, AdvancesByTheTimeThatPasses)
{
    // The steady clock's interval encloses ours, so ours can be no longer.
    const auto steadyStart = Clock::now();
    const int64_t start = rt::monotonicNs();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const int64_t took = rt::monotonicNs() - start;
    const int64_t steady =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - steadyStart).count();
    EXPECT_GE(took, 30'000'000);
    EXPECT_LE(took, steady) << "it cannot run ahead of the time that passed";
    // Steps of a nanosecond's resolution, not of a second.
    int64_t last = rt::monotonicNs();
    int64_t changes = 0;
    for (int i = 0; i < 1000; ++i) {
        const int64_t now = rt::monotonicNs();
        changes += now != last;
        last = now;
    }
    EXPECT_GT(changes, 0);
}

} // namespace
