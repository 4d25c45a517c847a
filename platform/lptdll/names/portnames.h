// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

// The names of the two legacy parallel ports, in one table for the driver,
// 7segment-show, 7segment-board and the port finder.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lpt {

struct LegacyPort {
    const char *name; // lpt1
    uint16_t base;    // 0x378
};
inline constexpr LegacyPort LegacyPorts[] = {{"lpt1", 0x378}, {"lpt2", 0x278}};

// lpt1, lpt2, 0x378, 0x278, 888 or 632, in any case; nothing for anything else.
std::optional<uint16_t> parseLegacyPort(std::string_view text);
// "lpt1" for 0x378, "lpt2" for 0x278; null for any other.
constexpr const char *legacyPortName(uint16_t base)
{
    for (const LegacyPort &port : LegacyPorts)
        if (port.base == base)
            return port.name;
    return nullptr;
}
// How a usage error lists them.
inline constexpr const char *LegacyPortNames = "lpt1, lpt2, 0x378 or 0x278";
// "lpt1 (0x378)", or the address alone for any other.
std::string portTitle(uint16_t base);
// The command that starts a virtual board for the port: "7segment-board",
// "7segment-board --port lpt2".
std::string boardCommand(uint16_t base);

} // namespace lpt
