// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "lineport.h"

namespace lpt {

std::optional<std::string> LinePort::connect()
{
    std::optional<std::string> reached = reachLines();
    // A take that fails gives nothing, just as a refused reach does, so DevicePort::reach reports
    // no return and the port stays unreached.
    if (!reached || !take())
        return std::nullopt;
    return reached;
}

bool LinePort::take()
{
    // Cleared first, so a take that stops partway leaves only the steps it carried out for the
    // mirror.
    m_taken.clear();
    // Step (a): the rest levels with the select and the strobe cleared.
    LineLevels levels = RestLevels & ~(SelectLine | StrobeLine);
    if (!makeOutputs(levels))
        return false;
    // Step (a) is recorded as the control write and then the data write that would put a parallel
    // port's lines so.
    m_taken = {{ControlRegister, controlOf(levels)}, {DataRegister, dataOf(levels)}};
    // Steps (b) then (c): the strobe rises alone, and only then the select, each in its own drive.
    for (const LineLevels line : {StrobeLine, SelectLine}) {
        levels |= line;
        if (!drive(line, levels))
            return false;
        m_taken.emplace_back(DataRegister, dataOf(levels));
    }
    m_levels = levels;
    // From now on the shadow reads the rest registers wherever the device cannot be reached.
    m_shadow.write(DataRegister, RestData);
    m_shadow.write(ControlRegister, RestControl);
    return true;
}

void LinePort::write(unsigned offset, uint8_t value)
{
    // Only the data and control registers drive lines; the others are kept.
    if ((offset == DataRegister || offset == ControlRegister) && ensureReached()) {
        const LineLevels mask = offset == DataRegister ? DataLineMask : ControlLineMask;
        const LineLevels written =
            offset == DataRegister ? lineLevels(value, 0) : lineLevels(0, value);
        // For example, writing 0x42 to data gives (m_levels & 0xFF00) | 0x0042: the control lines
        // keep their levels.
        const auto levels = static_cast<LineLevels>((m_levels & ~mask) | (written & mask));
        // m_levels changes only when the drive succeeds, so it always holds what was last driven.
        if (drive(mask, levels))
            m_levels = levels;
    }
    // The shadow is written in every case, including when the device cannot be reached.
    m_shadow.write(offset, value);
}

uint8_t LinePort::read(unsigned offset)
{
    if (offset == StatusRegister)
        return 0; // no input lines
    if ((offset != DataRegister && offset != ControlRegister) || !ensureReached())
        return m_shadow.read(offset);
    const auto levels = readBack(offset == DataRegister ? DataLineMask : ControlLineMask);
    if (!levels)
        return m_shadow.read(offset);
    // Only the four control lines exist, so the control read keeps bits 0 to 3.
    return offset == DataRegister ? dataOf(*levels)
                                  : static_cast<uint8_t>(controlOf(*levels) & 0x0F);
}

} // namespace lpt
