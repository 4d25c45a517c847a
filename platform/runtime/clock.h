// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

// The one clock of the project: CLOCK_MONOTONIC in nanoseconds, as the driver
// stamps writes, the board holds them and the programs time their passes.

#include <cstdint>

namespace rt {

int64_t monotonicNs();

} // namespace rt
