// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

#include "claim.h"
#include "devicesystem.h"
#include "port.h"
#include "portmap.h"
#include "procfs.h"
#include "reporter.h"
#include "retry.h"

#include <string>

namespace lpt {

// A Linux parallel port through ppdev, opened at its first access and kept. A
// port that cannot be reached is reported once per cause and acts as nothing
// attached, and is tried again at most once a second, so that fixing the
// cause brings it back while the program runs. It is claimed only when procfs
// shows no other device registered on it; where the kernel refuses anyway,
// the tries back off, to at most one a minute.
class PpdevPort final : public Port {
public:
    PpdevPort(uint16_t programBase, PortTarget target, MachinePaths paths, Reporter &reporter);
    PpdevPort(uint16_t base, MachinePaths paths, Reporter &reporter)
        : PpdevPort(base, PortTarget{base, {}, {}}, std::move(paths), reporter)
    {}
    ~PpdevPort() override;
    PpdevPort(const PpdevPort &) = delete;
    PpdevPort &operator=(const PpdevPort &) = delete;

    void write(unsigned offset, uint8_t value) override;
    uint8_t read(unsigned offset) override;
    void tryAgain() override;

    bool reached() const { return m_fd >= 0; }

    static constexpr int64_t RetryNs = RetrySchedule::PeriodNs;
    static constexpr int64_t MaxRetryNs = 64 * RetryNs;

private:
    bool ensureOpen();
    bool open();
    void fail(Cause cause, const std::string &what);
    void release();

    uint16_t m_programBase;
    PortTarget m_target;
    MachinePaths m_paths;
    Reporter &m_reporter;
    std::string m_device;
    int m_fd = -1;
    RetrySchedule m_retry;
    int64_t m_retryNs = RetryNs;
    ShadowRegisters m_shadow;
};

} // namespace lpt
