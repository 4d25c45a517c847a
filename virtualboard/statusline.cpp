// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "statusline.h"

#include "numbertext.h"

#include <cstdio>

namespace vboard {

// Values between 0 and 9.95 get one decimal and the rest none, so 0.42 gives "0.4 passes/s" and
// 39.2 gives "39 passes/s".
std::string passesText(double perSecond)
{
    const std::string text = rt::fixedText(perSecond, perSecond > 0 && perSecond < 9.95 ? 1 : 0);
    // A rate written as exactly "1.0" takes the singular form "1 pass/s". Any other text,
    // including "0.0" and "10", takes the plural.
    return text == "1.0" ? "1 pass/s" : text + " passes/s";
}

std::string litText(double fraction)
{
    // The fraction runs from 0 to 1 and is turned into a percent with the same decimals rule as
    // passes. For example, 0.003 gives "lit 0.3 % of the time" and 0.95 gives "lit 95 % of the
    // time".
    const double percent = fraction * 100;
    return "lit " + rt::fixedText(percent, percent > 0 && percent < 9.95 ? 1 : 0) +
           " % of the time";
}

std::string writeLine(const RegisterWrite &write, int64_t startNs)
{
    char text[32];
    std::snprintf(text, sizeof text, "write register %d = 0x%02X at ", write.reg, write.value);
    // The time is measured from startNs and written as seconds with six decimals, so 153502000 ns
    // after the start reads "0.153502".
    return text + rt::fixedText(double(write.timeNs - startNs) / 1e9, 6);
}

std::string configurationText(const BoardServer::Snapshot &s)
{
    if (s.configured)
        return "configured";
    // A received count of zero tells "nothing has come yet" apart from "writes came but none
    // configured the board".
    return s.received == 0 ? Waiting : NotConfigured;
}

std::vector<std::string> statusParts(const BoardServer::Snapshot &s)
{
    std::vector<std::string> parts;
    if (!s.mirrorOf.empty())
        parts.push_back("mirror of " + s.mirrorOf);
    parts.push_back(configurationText(s));
    // Passes are shown when configured or while waiting, and the lit share only when configured,
    // since it needs passes.
    if (s.configured || s.received == 0) {
        parts.push_back(passesText(s.passesPerSecond));
        if (s.configured)
            parts.push_back(litText(s.litFraction));
    } else {
        // Unconfigured, the board reads no passes: say that writes do arrive.
        parts.push_back(std::to_string(s.writesPerSecond) + " writes/s");
    }
    // Lost writes always appear, even at 0. Malformed messages and connections appear only when
    // present.
    parts.push_back(std::to_string(s.lost) + " lost writes");
    if (s.malformed > 0)
        parts.push_back(std::to_string(s.malformed) + " malformed messages");
    if (s.connections > 1)
        parts.push_back(std::to_string(s.connections) + " programs connected" +
                        (s.mixed ? " (mixed reading)" : ""));
    return parts;
}

std::string logLine(const BoardServer::Snapshot &s)
{
    std::string text = "shows \"" + s.shown + "\"";
    const auto parts = statusParts(s);
    // The first part follows the quoted text after a space, and each later part after ", ".
    for (std::size_t i = 0; i < parts.size(); ++i)
        text += (i == 0 ? " " : ", ") + parts[i];
    return text;
}

} // namespace vboard
