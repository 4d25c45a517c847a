#pragma once

#include "boardmodel.h"
#include "fakeport.h"

#include <ostream>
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
