// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

#include "showloop.h"

namespace show {

// The real world: the monotonic clock, local time, a non-blocking look at the
// input, and SIGINT/SIGTERM as a request to stop after the current pass.
class SystemEnvironment final : public Environment {
public:
    explicit SystemEnvironment(int inputFd);
    ~SystemEnvironment() override;
    SystemEnvironment(const SystemEnvironment &) = delete;
    SystemEnvironment &operator=(const SystemEnvironment &) = delete;

    bool stopRequested() override;
    int64_t monotonicNs() override;
    std::tm localTime() override;
    Input readInput(std::string &into) override;
    void idleUntil(int64_t untilNs) override;
    void error(const std::string &line) override;
    void say(const std::string &line) override;

private:
    int m_inputFd;
};

} // namespace show
