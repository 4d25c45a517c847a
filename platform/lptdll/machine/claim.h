// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

#include "reporter.h"

// Claiming a ppdev port for ourselves alone, and saying why it cannot be had.

#include "access.h"
#include "devicesystem.h"

#include <optional>
#include <string>
#include <vector>

namespace lpt {

// Why a port's claim was refused, from who else is registered on it (the
// names in its procfs devices/ folder).
std::string claimRefusal(const MachinePaths &paths, const std::vector<std::string> &registered,
                         const std::string &device);

// Opens and claims a port for ourselves alone (PPEXCL, PPCLAIM, data forward);
// fd -1 with the cause and what to do when that cannot be had.
struct Claim {
    int fd = -1;
    Cause cause = Cause::Open;
    std::string what;
    bool kernelRefused = false; // PPCLAIM itself refused, which the kernel logs
};
Claim claimPort(const MachinePaths &paths, const std::string &parport);

} // namespace lpt
