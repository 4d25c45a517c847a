// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

// What a board wired to a port's twelve lines latches from their changes:
// the one decoder of the tests, for the emulated chips' logs and the
// real-kernel test's stand-ins' alike, on either reading of D2. It holds the
// board's facts as the tests know them, not board/protocol.h, so that it
// checks the program rather than shares its code: the board latches on the
// strobe's (D3's) rise the register that D0 and D1 address, bits 4-7 of the
// value from D4-D7 and bits 0-3 from C0-C3, as the lines carry them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>

namespace lines {

// What D2 is to the board. Its description says only that D2 is always 1:
// either a select (the board latches only while D2 is 1) or nothing (every
// rise of the strobe latches).
enum class Reading { Select, Ignored };
inline constexpr Reading Readings[] = {Reading::Select, Reading::Ignored};
const char *nameOf(Reading reading);

inline constexpr unsigned Select = 2, Strobe = 3;
inline constexpr uint16_t AllLines = 0x0FFF;

// A change of one line (0-7 for D0-D7, 8-11 for C0-C3): what it carries now,
// and whether anything drives it (an undriven line carries what its pull
// gives it). Changes of one request or command share a group: the device may
// make them in an order of its own, whatever order they are listed in.
struct Change {
    unsigned line;
    bool level;
    bool driven = true;
    long group = 0;
    double seconds = 0; // where the log has a clock
};

// The twelve lines, bit i for line i.
struct State {
    uint16_t levels = 0;
    uint16_t driven = 0;
    bool operator==(const State &) const = default;
};

struct Latch {
    unsigned reg;
    uint8_t value;
    std::size_t change = 0; // the change it came with
    double seconds = 0;
    bool operator==(const Latch &other) const { return reg == other.reg && value == other.value; }
};
std::ostream &operator<<(std::ostream &out, const Latch &latch);
inline void PrintTo(const Latch &latch, std::ostream *out)
{
    *out << latch;
}

struct Decoded {
    std::vector<Latch> latches;
    // The changes at which the strobe rose while a line was undriven: the
    // board could have latched anything.
    std::vector<std::size_t> blindRises;
    // The changes at which the strobe rose in one group with other lines, so
    // that what the board latched depends on the order the device set them
    // in: a latch where either order latches, counted so.
    std::vector<std::size_t> races;
    State after;
};

// From the lines as `before`, the changes in order.
Decoded decode(const std::vector<Change> &changes, Reading reading, State before = {});

// What the board latches with the lines as `state` and the strobe high: the
// register and value, or nothing where it is not selected.
std::optional<Latch> latchOf(State state, Reading reading);

} // namespace lines
