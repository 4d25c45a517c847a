// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

#include <cstdint>

// Blocks the calling thread for at least `milliseconds`; 0 returns at once.
void Sleep(uint32_t milliseconds);
