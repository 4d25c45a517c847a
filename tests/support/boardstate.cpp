// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "boardstate.h"

#include "display.h"
#include "fakeport.h"
#include "writecycle.h"

namespace fake {

// Resets everything the board routines read to zero, so no port base, delay or table from an
// earlier test carries over.
void resetToProcessStart()
{
    reset();
    PortBase = 0;
    StrobeDelay = 0;
    ControlPortTable = {};
    SegmentTable = {};
    DigitPatterns = {};
}

void resetToStartedBoard()
{
    // Starts from the zeroed state, so the tables are built from nothing rather than on top of an
    // earlier test's values.
    resetToProcessStart();
    PortBase = Lpt1Base;
    StrobeDelay = 1;
    BuildControlPortTable();
    BuildSegmentTable();
}

} // namespace fake
