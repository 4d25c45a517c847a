// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

// The board module's state for a test: as at process start (all zero), or as
// start-up leaves it on Lpt1 with the initial delay of 1 ms. Either way the
// recording driver starts empty.

namespace fake {

void resetToProcessStart();
void resetToStartedBoard();

} // namespace fake
