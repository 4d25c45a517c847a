// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "emuftdi.h"

namespace emu {

lpt::FtdiOpened FtdiChips::open(unsigned bus, unsigned device, char channel)
{
    // A chip that was never added, or is no longer present, gives NotFound without counting an
    // open. A held chip counts the attempt and gives Held.
    const auto it = m_chips.find({bus, device});
    if (it == m_chips.end() || !it->second.present)
        return {lpt::FtdiOutcome::NotFound, -1, "usb device not found"};
    Ftdi &chip = it->second;
    ++chip.opens;
    if (chip.held)
        return {lpt::FtdiOutcome::Held, -1,
                "unable to claim usb device. Make sure the default FTDI driver is not in use"};
    chip.channel = channel;
    // Handles count up from 1 and are not reused after close. The opened channel becomes the
    // chip's last opened channel.
    m_handles[++m_last] = {&chip, channel};
    return {lpt::FtdiOutcome::Opened, m_last, {}};
}

int FtdiChips::write(int handle, const uint8_t *data, int size)
{
    const auto it = m_handles.find(handle);
    // An unknown or closed handle, or a chip unplugged since it was opened, fails the whole write
    // with -1.
    if (it == m_handles.end() || !it->second.first->present)
        return -1;
    Ftdi &chip = *it->second.first;
    const char channel = it->second.second;
    FtdiPins &pins = chip.pins[channel];
    // AN108's opcodes, as the chip knows them (not the driver's names for
    // them): 0x80 sets the low byte, 0x82 the high byte, each followed by
    // the levels and the directions (1 an output); an input stays pulled up.
    constexpr uint8_t SetDataBitsLowByte = 0x80, SetDataBitsHighByte = 0x82;
    // Commands are read three bytes at a time. A trailing group of fewer than three bytes is
    // ignored, and an unknown opcode skips its three bytes, counted in `unknown`.
    for (int i = 0; i + 2 < size; i += 3) {
        const bool low = data[i] == SetDataBitsLowByte;
        if (!low && data[i] != SetDataBitsHighByte) {
            ++chip.unknown;
            continue;
        }
        const unsigned shift = low ? 0 : 8;
        const auto mask = static_cast<uint16_t>(0xFF << shift);
        const uint8_t direction = data[i + 2];
        // Input pins read high because they are pulled up: a value of 0x05 with direction 0x0F
        // gives 0xF5 on the low byte.
        const auto level = static_cast<uint8_t>((data[i + 1] & direction) | ~direction);
        const FtdiPins was = pins;
        pins.level = static_cast<uint16_t>((pins.level & ~mask) | (level << shift));
        pins.output = static_cast<uint16_t>((pins.output & ~mask) | (direction << shift));
        ++chip.commands;
        // All sixteen pins are compared with their state before this command. Each pin whose drive
        // or level differs is logged under this command's number.
        for (unsigned pin = 0; pin < 16; ++pin) {
            const bool driven = (pins.output >> pin) & 1u, high = (pins.level >> pin) & 1u;
            if (driven != (((was.output >> pin) & 1u) != 0) ||
                high != (((was.level >> pin) & 1u) != 0))
                chip.changes.push_back({chip.commands, channel, pin, high, driven});
        }
        // A snapshot of both bytes is taken after every known command, even one that changed
        // nothing.
        chip.levels.emplace_back(static_cast<uint8_t>(pins.level & 0xFF),
                                 static_cast<uint8_t>(pins.level >> 8));
    }
    // The full size is reported as written, even when some commands were unknown or cut short.
    return size;
}

std::vector<lines::Change> boardLines(const Ftdi &chip, char channel, std::size_t from)
{
    std::vector<lines::Change> changes;
    for (std::size_t n = from; n < chip.changes.size(); ++n) {
        const Ftdi::Change &c = chip.changes[n];
        // Pins 12 to 15 (xCBUS4-7) are not wired to the board, so they are left out.
        if (c.channel == channel && c.pin < 12) // xDBUS0-7, xCBUS0-3
            changes.push_back({c.pin, c.level, c.driven, c.command});
    }
    return changes;
}

lines::State boardState(const Ftdi &chip, char channel)
{
    const auto it = chip.pins.find(channel);
    // A channel never set reports the chip's initial state: all inputs, pulled high.
    const FtdiPins pins = it == chip.pins.end() ? FtdiPins{} : it->second;
    return {static_cast<uint16_t>(pins.level & lines::AllLines),
            static_cast<uint16_t>(pins.output & lines::AllLines)};
}

} // namespace emu
