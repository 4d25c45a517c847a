// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "sleep.h"

#include <cerrno>
#include <ctime>
#include <sys/prctl.h>

namespace {

// Linux lets a sleeping thread oversleep by its timer slack (50 us by default),
// which adds up over the many short waits of a refresh pass. The slack belongs
// to each thread, so each thread that waits lowers its own, once.
void lowerTimerSlack()
{
    thread_local const bool lowered = [] {
        return ::prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0) == 0;
    }();
    (void)lowered;
}

} // namespace

void Sleep(uint32_t milliseconds)
{
    if (milliseconds == 0)
        return;
    lowerTimerSlack();
    timespec deadline{};
    ::clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(milliseconds / 1000);
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1'000'000L;
    if (deadline.tv_nsec >= 1'000'000'000L) {
        deadline.tv_nsec -= 1'000'000'000L;
        ++deadline.tv_sec;
    }
    // An absolute deadline keeps the wait whole across interrupting signals.
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}
