// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "emuftdi.h"

namespace emu {

lpt::FtdiOpened FtdiChips::open(unsigned bus, unsigned device, char channel)
{
    const auto it = m_chips.find({bus, device});
    if (it == m_chips.end() || !it->second.present)
        return {lpt::FtdiOutcome::NotFound, -1, "usb device not found"};
    Ftdi &chip = it->second;
    ++chip.opens;
    if (chip.held)
        return {lpt::FtdiOutcome::Held, -1,
                "unable to claim usb device. Make sure the default FTDI driver is not in use"};
    chip.channel = channel;
    m_handles[++m_last] = &chip;
    return {lpt::FtdiOutcome::Opened, m_last, {}};
}

int FtdiChips::write(int handle, const uint8_t *data, int size)
{
    const auto it = m_handles.find(handle);
    if (it == m_handles.end() || !it->second->present)
        return -1;
    Ftdi &chip = *it->second;
    // AN108's opcodes, as the chip knows them (not the driver's names for
    // them): 0x80 sets the low byte, 0x82 the high byte, each followed by
    // the levels and the directions (1 an output); an input stays pulled up.
    constexpr uint8_t SetDataBitsLowByte = 0x80, SetDataBitsHighByte = 0x82;
    for (int i = 0; i + 2 < size; i += 3) {
        const auto levels = static_cast<uint8_t>((data[i + 1] & data[i + 2]) | ~data[i + 2]);
        if (data[i] == SetDataBitsLowByte)
            chip.adbus = levels;
        else if (data[i] == SetDataBitsHighByte)
            chip.acbus = levels;
        else
            ++chip.unknown;
        chip.levels.emplace_back(chip.adbus, chip.acbus);
    }
    return size;
}

} // namespace emu
