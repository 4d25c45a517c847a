// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

// When a port that could not be reached is tried again, the same for every
// backend: at most once a period after each failure, on the clock the port is
// given, so that fixing the cause while the program runs brings the port back.

#include <cstdint>
#include <utility>

namespace lpt {

class RetrySchedule {
public:
    static constexpr int64_t PeriodNs = 1'000'000'000;

    // Whether a try may be made now: always, until a failure.
    bool due(int64_t nowNs) const { return !m_failed || nowNs >= m_nextNs; }
    bool failing() const { return m_failed; }
    // A try failed: the next no sooner than periodNs from now.
    void fail(int64_t nowNs, int64_t periodNs = PeriodNs)
    {
        m_failed = true;
        m_nextNs = nowNs + periodNs;
    }
    // A try succeeded; whether it ends a time of failures (reached anew).
    bool succeed() { return std::exchange(m_failed, false); }
    // Whether a port not reached may be tried now from a write: always at the
    // first access; after a failure only for a caller that never asks
    // (Port::writesRetry), once due.
    bool triesInWrite(int64_t nowNs, bool writesRetry) const
    {
        return (!m_failed || writesRetry) && due(nowNs);
    }
    // Whether a caller's Port::tryAgain tries a port not reached now.
    bool triesForCaller(int64_t nowNs) const { return m_failed && due(nowNs); }
    // Free to try at once, as at the start (a failure before is forgotten).
    void restart() { *this = RetrySchedule{}; }

private:
    bool m_failed = false;
    int64_t m_nextNs = 0;
};

} // namespace lpt
