// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

// A port whose twelve lines its backend drives itself (GPIO lines, an FTDI
// chip's pins): the registers as the lines' levels, the data and control
// registers' writes and reads as the lines', and the take of the lines,
// written once for every such backend.

#include "deviceport.h"
#include "portlines.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lpt {

// The twelve lines' levels, bit i for PortLines[i].
using LineLevels = uint16_t;
inline constexpr LineLevels SelectLine = 1u << SelectSignal, StrobeLine = 1u << StrobeSignal;
inline constexpr LineLevels DataLineMask = 0x00FF, ControlLineMask = 0x0F00;

// What a take leaves on the lines: what the board's configuration write puts
// there first, register 3 addressed (D0, D1 high), the select and the strobe
// at rest (D2, D3 high), a value of 0 (D4-D7 and C0-C3 low); the registers
// that would put a parallel port's lines so.
inline constexpr uint8_t RestData = 0x0F, RestControl = 0x0B;
inline constexpr LineLevels RestLevels = lineLevels(RestData, RestControl);

// The take, at the first reach and at every return, for every map, is one
// plan that latches nothing a board could mind, whatever the lines carried
// before (another program's levels, an adapter's inputs, a driver that makes a
// line an output at its old latch first) and whatever D2 is to the board: a
// select (it latches only while D2 is 1), or nothing (it latches on every rise
// of the strobe). The board's own description says only that D2 is always 1.
//   (a) all twelve made outputs at RestLevels, but with the select and the
//       strobe low: a board that reads D2 is unselected before the strobe
//       can move, and the strobe does not rise;
//   (b) the strobe raised alone: a board that ignores D2 latches 0 into
//       register 3, a value without the mode bit (a bit set/reset command of
//       its chip), which the configuration that follows at once makes
//       harmless, as at a parallel port's first write; a board that reads D2
//       latches nothing;
//   (c) the select raised alone.
// Each rise is a change of that one line, in a request or command of its own:
// a device may set the lines of one request one at a time in an order of its
// own, so a strobe that rose with other lines could latch an old address or
// value. The configuration's first write then finds the strobe high and
// changes no line. A caller learns of a return by LptReachedAnew, as from
// every device port; the lines carry the rest, not the registers as last
// written, until its next write.
class LinePort : public DevicePort {
public:
    void write(unsigned offset, uint8_t value) final;
    uint8_t read(unsigned offset) final;
    std::vector<std::pair<unsigned, uint8_t>> takeOwnWrites() final
    {
        return std::exchange(m_taken, {});
    }

protected:
    using DevicePort::DevicePort;

    // What the backend supplies: the device reached, its lines held as they
    // are, none driven where it is refused ("reached; ..." to say where this
    // ends a time it could not be reached, or nothing after fail()).
    virtual std::optional<std::string> reachLines() = 0;
    // The twelve lines made outputs at `levels` (the select and the strobe
    // low), in the device's own order but with no rise of the strobe on the way.
    virtual bool makeOutputs(LineLevels levels) = 0;
    // The lines of `mask` driven to their bits of `levels` (what all twelve
    // carry after it), in one request or command; false, after fail(), where
    // the device would not.
    virtual bool drive(LineLevels mask, LineLevels levels) = 0;
    // The lines of `mask` as they are; by default as last driven, for a device
    // whose lines are outputs it alone drives.
    virtual std::optional<LineLevels> readBack(LineLevels mask) { return m_levels & mask; }

private:
    std::optional<std::string> connect() final;
    bool take();

    LineLevels m_levels = 0; // as last driven
    // The last take's steps as a parallel port's register writes, for a mirror.
    std::vector<std::pair<unsigned, uint8_t>> m_taken;
};

} // namespace lpt
