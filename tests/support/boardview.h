// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

#include "boardmodel.h"
#include "fakeport.h"

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace vboard {
void PrintTo(const RegisterWrite &write, std::ostream *os);
}

namespace fake {

// What a board on the port at `base` makes of the recorded port writes, each
// event's index standing in for its time.
vboard::BoardModel boardSees(uint16_t base);

// The (register, value) pairs that board latched.
std::vector<vboard::RegisterWrite> registerWrites(uint16_t base);

} // namespace fake

namespace fake {

// What each complete refresh pass on the board at `base` put on the four
// positions, from the latched writes: a digit, '-' for segment g alone, ' ' for
// a position left dark, '?' for any other pattern or for two patterns under one
// position in one pass.
std::vector<std::string> passesShown(uint16_t base);

// The line changes of one write cycle of `value` into `reg`, as (offset, byte)
// on a port that reads back what was written.
std::vector<std::pair<unsigned, uint8_t>> cycleLines(uint8_t reg, uint8_t value);
std::vector<std::string> passesShown(const std::vector<vboard::RegisterWrite> &writes);

} // namespace fake
