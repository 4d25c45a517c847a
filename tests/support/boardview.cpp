// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "boardview.h"

#include "protocol.h"

#include <array>

namespace vboard {
// gtest finds this through argument-dependent lookup in vboard and uses it to print a
// RegisterWrite in a failed expectation. The value is printed in hex, and the stream is set back
// to decimal afterwards.
void PrintTo(const RegisterWrite &write, std::ostream *os)
{
    *os << "(register " << int(write.reg) << ", 0x" << std::hex << int(write.value) << std::dec
        << ")";
}
} // namespace vboard

namespace fake {

vboard::BoardModel boardSees(uint16_t base)
{
    vboard::BoardModel model;
    // Every recorded event advances the time by one, whatever its kind or port, so the times are
    // event indices counted from 1.
    int64_t time = 0;
    for (const Event &e : events()) {
        ++time;
        // Only writes to base through base+2 reach the model, as offsets 0 to 2; other ports are
        // skipped.
        if (e.kind == Event::Out && e.port >= base && e.port <= base + 2)
            model.portWrite(e.port - base, static_cast<uint8_t>(e.value), time);
    }
    return model;
}

std::vector<vboard::RegisterWrite> registerWrites(uint16_t base)
{
    return boardSees(base).writes();
}

} // namespace fake

namespace fake {

std::vector<std::pair<unsigned, uint8_t>> cycleLines(uint8_t reg, uint8_t value)
{
    // The register goes in the low two bits, with bits 2 and 3 set. For reg 1 and value 0x5B, a is
    // 0x0D and high is 0x5D; the fourth change, 0x55, clears bit 3, and the fifth raises it again.
    const uint8_t a = static_cast<uint8_t>((reg & 3) | 0x0C);
    const uint8_t high = static_cast<uint8_t>((value & 0xF0) | a);
    return {{0, a},
            {0, high},
            {2, static_cast<uint8_t>((value & protocol::LowNibble) ^ protocol::ControlInversion)},
            {0, static_cast<uint8_t>(high & 0xF7)},
            {0, high}};
}

std::vector<std::string> passesShown(uint16_t base)
{
    return passesShown(registerWrites(base));
}

std::vector<std::string> passesShown(const std::vector<vboard::RegisterWrite> &writes)
{
    std::vector<std::string> passes;
    std::string text(4, ' ');
    std::array<bool, 4> lit{};
    int position = -1;
    for (const vboard::RegisterWrite &w : writes) {
        if (w.reg == 1) {
            // A write to register 1 selects a position. Selecting position 0 starts a new pass,
            // with all four positions dark.
            position = w.value & 3;
            if (position == 0) {
                text.assign(4, ' ');
                lit = {};
            }
        } else if (w.reg == 0 && w.value != 0 && position >= 0) {
            const int digit = vboard::BoardModel::digitOf(w.value);
            char c = digit >= 0 ? static_cast<char>('0' + digit) : w.value == 0x40 ? '-' : '?';
            // A second pattern under the same position within one pass turns that position into
            // '?'.
            if (lit[position])
                c = '?';
            lit[position] = true;
            text[position] = c;
        } else if (w.reg == 0 && w.value == 0 && position == 3) {
            // A blanking write while position 3 is selected closes the pass. Resetting the
            // position means further patterns are ignored until the next select, so a pass that
            // never reaches this point is not recorded.
            passes.push_back(text);
            position = -1;
        }
    }
    return passes;
}

} // namespace fake
