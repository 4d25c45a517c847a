// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

#include "port.h"
#include "reporter.h"
#include "retry.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace lpt {

// The life every device backend shares, written once: a port reached at its
// first access, said once per cause when it cannot be, acting as nothing
// attached meanwhile (the shadow registers), tried again on the retry
// schedule (in a write where its caller never asks, else in tryAgain), and
// said "reached" when it comes back, with the board's configuration to follow.
// A backend supplies connect, disconnect and connected, and its writes and
// reads, which call ensureReached first and fail where the device fails.
class DevicePort : public Port {
public:
    void tryAgain() final
    {
        if (!connected() && m_retry.triesForCaller(m_clock()))
            reach();
    }

protected:
    // clock: the monotonic clock of the backend's system seam.
    DevicePort(uint16_t programBase, std::string where, Reporter &reporter,
               std::function<int64_t()> clock)
        : m_programBase(programBase)
        , m_where(std::move(where))
        , m_reporter(reporter)
        , m_clock(std::move(clock))
    {}

    // Reaches the device: the line to say where this ends a time it could not
    // be reached ("reached; from now on ..."), or nothing after fail().
    virtual std::optional<std::string> connect() = 0;
    // Lets the device go (its handle closed).
    virtual void disconnect() = 0;
    virtual bool connected() const = 0;

    // Before a write or a read: whether the device is reached, trying where
    // a try is due.
    bool ensureReached()
    {
        return connected() || (m_retry.triesInWrite(m_clock(), writesRetry()) && reach());
    }
    // The device could not be reached, or went away: it is let go, the cause
    // said once, and tried again after periodNs.
    void fail(Cause cause, const std::string &what, int64_t periodNs = RetrySchedule::PeriodNs)
    {
        disconnect();
        m_retry.fail(m_clock(), periodNs);
        m_reporter.report(m_programBase, cause, m_where, what + NothingAttached);
    }
    // Where the lines say the port is, as the backend learns it.
    void setWhere(std::string where) { m_where = std::move(where); }
    const std::string &where() const { return m_where; }
    uint16_t programBase() const { return m_programBase; }
    Reporter &reporter() { return m_reporter; }

    // What the program last wrote: what a port that cannot be reached reads.
    ShadowRegisters m_shadow;

private:
    bool reach()
    {
        const std::optional<std::string> reached = connect();
        if (!reached)
            return false;
        if (m_retry.succeed()) {
            reachedAnew();
            m_reporter.reached(m_programBase, Side::Port, m_where, *reached);
        }
        return true;
    }

    uint16_t m_programBase;
    std::string m_where;
    Reporter &m_reporter;
    std::function<int64_t()> m_clock;
    RetrySchedule m_retry;
};

} // namespace lpt
