// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

// Seven-segment encoding and the multiplex refresh of the four positions.

#include <array>
#include <cstdint>

// Bit 0 = segment a ... bit 6 = segment g; a set bit lights the segment.
extern std::array<uint8_t, 10> SegmentTable;
// Patterns shown at positions 0 (leftmost) to 3.
extern std::array<uint8_t, 4> DigitPatterns;

void BuildSegmentTable();

// One pass over the four positions: each is selected while dark, shown, then
// darkened again, so no pattern is ever latched under another position.
// Leaves register 0 at 0 and register 1 at 3. When the driver says the port
// was reached anew, the board gets its configuration write first.
void RefreshDisplay();

// Asked after each write cycle of a pass, where set: true ends the pass
// there, dark (a position just lit gets its dark cycle), so that a stop on a
// slow device (a USB adapter taking a second a line) waits one write cycle,
// not a pass. Unset, every pass runs whole.
extern bool (*PassShouldEnd)();
