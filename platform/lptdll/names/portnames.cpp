// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "portnames.h"

#include <cctype>
#include <cstdio>

namespace lpt {

// The input is lowercased and compared with each port's name, with its lowercase hex form and with
// its decimal form, so "LPT2", "0X278" and "632" all give 0x278.
std::optional<uint16_t> parseLegacyPort(std::string_view text)
{
    std::string lower(text);
    for (char &c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const LegacyPort &port : LegacyPorts) {
        char hex[8], decimal[8];
        std::snprintf(hex, sizeof hex, "0x%x", port.base);
        std::snprintf(decimal, sizeof decimal, "%u", port.base);
        if (lower == port.name || lower == hex || lower == decimal)
            return port.base;
    }
    return std::nullopt;
}

std::string portTitle(uint16_t base)
{
    char text[24];
    for (const LegacyPort &port : LegacyPorts)
        if (port.base == base) {
            std::snprintf(text, sizeof text, "%s (0x%X)", port.name, base);
            return text;
        }
    std::snprintf(text, sizeof text, "0x%X", base);
    return text;
}

// The table's first port, lpt1, is the default and needs no --port. Other known ports go by name.
// Any other address is given in hex: 0x3BC gives "7segment-board --port 0x3BC".
std::string boardCommand(uint16_t base)
{
    for (const LegacyPort &port : LegacyPorts)
        if (port.base == base)
            return base == LegacyPorts[0].base ? "7segment-board"
                                               : std::string("7segment-board --port ") + port.name;
    char text[48];
    std::snprintf(text, sizeof text, "7segment-board --port 0x%X", base);
    return text;
}

} // namespace lpt
